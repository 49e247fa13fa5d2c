// The clipboard: the layout or the active window as a picture, and text pasted into the
// active window.
#pragma once

#include "korva/lang/language.h"
#include "korva/presentation/workspace.h"
#include "korva/user_interface.h"

namespace korva::output {

inline constexpr int kCodeClipboardBusy = 25;
inline constexpr int kCodeNoClipboardText = 99;

struct ClipboardServices {
  UserInterface& ui;
  const lang::Language& language;
  const lang::MessageFile& messages;
};

// With several windows asks whether all of them are copied (`copyAll` is the preset and
// keeps the answer), then puts the pixels of the layout area or of the active window on
// the clipboard. 0 copied, -1 cancelled or nothing to copy, kCodeClipboardBusy (shown).
int copyToClipboard(presentation::Workspace& ws, ClipboardServices& cs, bool& copyAll);

// The clipboard's text becomes the text of the active window (no undo step), at most as long
// as a typed text; a text with tabs or too wide for the window is kept and named (24, 38).
// 0 pasted, kCodeNoClipboardText (shown) when the clipboard holds no text.
int pasteText(presentation::Workspace& ws, ClipboardServices& cs);

}  // namespace korva::output
