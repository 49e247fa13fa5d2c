// "Select Layout": the twelve standard layouts as pictures with radio buttons, and the
// user layouts found in the start and configuration directories.
#pragma once

#include <string>
#include <vector>

#include "korva/canvas.h"
#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/user_interface.h"

namespace korva::presentation {

enum : int {
  LayoutDialogId = 134,
  LayoutStandardGroupId = 1620,
  LayoutFirstRadioId = 1621,    // 1621..1632: layouts 1..12
  LayoutFirstPictureId = 1641,  // 1641..1652
  LayoutUserGroupId = 1633,
  LayoutUserRadioId = 1634,
  LayoutUserListId = 1635,
};

const DialogTemplate& layoutDialogTemplate();

struct LayoutChoice {
  bool chosen = false;  // false: cancelled
  int standard = 0;     // 1..12, or 0 for a user layout
  std::u16string userName;
};

LayoutChoice runLayoutDialog(UserInterface& ui, const lang::Language& language, int currentLayout,
                             const std::vector<std::u16string>& userLayouts);

// The small picture of a layout: its windows' frames inside `area`.
void drawLayoutPicture(Canvas& canvas, int layout, const Rect& area);

}  // namespace korva::presentation
