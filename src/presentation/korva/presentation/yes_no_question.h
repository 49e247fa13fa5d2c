// The small yes/no question many commands ask: the text, a "no" and a "yes" radio button
// (the default pre-selected) and OK.
#pragma once

#include <string_view>

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/user_interface.h"

namespace korva::presentation {

enum : int { YesNoDialogId = 135, YesNoTextId = 1601, YesNoNoId = 1598, YesNoYesId = 1599 };

const DialogTemplate& yesNoTemplate();

// 0 no, 1 yes, -1 when the dialog is closed any other way than by OK.
int yesNoQuestion(UserInterface& ui, const lang::Language& language, std::u16string_view question,
                  int defaultAnswer);

}  // namespace korva::presentation
