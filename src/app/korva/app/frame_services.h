// What the main frame offers the subsystems: they call it, the frame never fills anything of
// theirs through it. AppContext::frame points at the running frame, or at a detached one that
// does nothing while there is none (a test of a single subsystem).
#pragma once

#include <cstdint>

#include "korva/menu.h"
#include "korva/window_host.h"

namespace korva::app {

// USB plug events as the platform reports them.
enum class DeviceEvent { Arrival, RemoveComplete, Other };

class FrameServices {
 public:
  // Rebuilds the window title from the instrument's title text.
  virtual void updateTitle() = 0;
  // Routes the command like a menu choice after the current event.
  virtual void postCommand(std::uint32_t command) = 0;
  // The key route: a key that stands for a command runs its owner now, with the menu's shared
  // part but without its enable rule (see command_handlers.h). False when it has no owner.
  virtual bool keyCommand(std::uint32_t command) = 0;
  // The frame's menu, whose texts a language switch rewrites; null without a frame.
  virtual Menu* mainMenu() = 0;
  // The host of the client view, for the workspace view.
  virtual WindowHost& clientHost() = 0;
  // The plug-event handler, for the USB hot-plug bridge; called on the user-interface thread.
  virtual void deviceChanged(DeviceEvent event) = 0;

 protected:
  ~FrameServices() = default;
};

// The frame of a context without one: requests go nowhere. Tests derive from it to watch a
// request.
class DetachedFrame : public FrameServices {
 public:
  virtual ~DetachedFrame() = default;
  void updateTitle() override {}
  void postCommand(std::uint32_t) override {}
  bool keyCommand(std::uint32_t) override { return false; }
  Menu* mainMenu() override { return nullptr; }
  WindowHost& clientHost() override { return host_; }
  void deviceChanged(DeviceEvent) override {}

 private:
  RecordingWindowHost host_;
};

}  // namespace korva::app
