// The language dialog "Language/Sprache/Langue/lingua/Язык" (144): five radio buttons with
// their flags. Choosing another language stores it in the options file, switches the menus
// and texts, and loads the messages of the new language.
#pragma once

#include <cstdint>

#include "korva/dialog.h"

namespace korva {
struct Menu;
}  // namespace korva

namespace korva::app {

struct AppContext;
class CommandHandlers;

inline constexpr int kLanguageDialogId = 144;

enum LanguageControl : int {
  LangGerman = 1747, LangEnglish = 1748, LangFrench = 1749, LangItalian = 1750, LangRussian = 1751,
  LangFirstFlag = 1752,  // .. 1756, in the order of the buttons
};

DialogTemplate languageDialogTemplate();

class LanguageDialogProcedure final : public DialogProcedure {
 public:
  // `mainMenu` may be null (no frame yet): only the texts and messages change then.
  LanguageDialogProcedure(AppContext& context, Menu* mainMenu) : context_(context), mainMenu_(mainMenu) {}
  void onInit(DialogContext& dialog) override;
  void onCommand(DialogContext& dialog, int control, Notify notify) override;
  void onPaint(DialogContext& dialog, int control, Canvas& canvas) override;

 private:
  void confirm(DialogContext& dialog);
  AppContext& context_;
  Menu* mainMenu_;
};

// Runs the dialog, then rebuilds the frame's title. Returns the dialog's result.
int runLanguageDialog(AppContext& context);

// Command 32877 "&Language".
void registerLanguageCommands(AppContext& context, CommandHandlers& handlers);

}  // namespace korva::app
