/*
 * Asks the X server, over Qt's own connection, whether a lock key's indicator is lit; on other
 * platforms the answer is nullopt.
 */
#include "korva/gui/lock_keys.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

namespace korva::gui {

std::optional<bool> lockKeyOn(app::StatusPane pane) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return std::nullopt;
  // Any pane but the first two counts as Scroll Lock.
  const char* name = pane == app::StatusPane::CapsLock  ? "Caps Lock"
                     : pane == app::StatusPane::NumLock ? "Num Lock"
                                                        : "Scroll Lock";
  // By name: keyboard maps number their indicators differently.
  Bool on = False;
  // When no indicator has that name the call fails, and the result is unknown rather than off.
  if (!XkbGetNamedIndicator(display, XInternAtom(display, name, False), nullptr, &on, nullptr, nullptr))
    return std::nullopt;
  return on != False;
}

}  // namespace korva::gui
