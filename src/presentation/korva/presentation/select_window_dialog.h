// "Select the window": the user picks another window than the active one.
#pragma once

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/user_interface.h"

namespace korva::presentation {

enum : int {
  SelectWindowDialogId = 153,
  SelectWindowPromptId = 1611,
  SelectWindowListId = 1612,
  SelectWindowColoursId = 1613,
  NoPrompt = 99,
};

const DialogTemplate& selectWindowTemplate();

struct WindowChoice {
  int position = -1;  // in the list; -1: cancelled or nothing chosen
  bool useColours = false;
};

// The list holds every window but the active one; `prompt` indexes the question texts
// (NoPrompt: none); the "Use colours" box is offered only with prompt 1.
WindowChoice selectWindowDialog(UserInterface& ui, const lang::Language& language, int windowCount, int active,
                                int prompt);
// The window a list position stands for.
int windowOfPosition(int position, int active);

}  // namespace korva::presentation
