/*
 * Lets the user pick one of the windows other than the active one and, for prompt 1, whether to
 * use colours. selectWindowDialog runs a procedure object over a static template; OK or a double
 * click makes that object store the choice, which is read once the dialog has ended. The list
 * leaves out the active window, so a chosen position goes through windowOfPosition to become a
 * window index.
 */
#include "korva/presentation/select_window_dialog.h"

#include "korva/text.h"

namespace korva::presentation {

const DialogTemplate& selectWindowTemplate() {
  static const DialogTemplate t{SelectWindowDialogId, u"Select the window", {180, 130},
                                {{SelectWindowPromptId, ControlKind::Label, u"", {7, 7, 173, 27}},
                                 {SelectWindowListId, ControlKind::ListBox, u"", {7, 30, 120, 100}},
                                 {SelectWindowColoursId, ControlKind::CheckBox, u"Use colours", {7, 106, 120, 116}},
                                 {IdOk, ControlKind::DefaultButton, u"OK", {126, 30, 173, 44}},
                                 {IdCancel, ControlKind::Button, u"Cancel", {126, 48, 173, 62}}}};
  return t;
}

// Positions from the active window onward shift by one: with active 1, positions 0, 1 and 2 stand
// for windows 0, 2 and 3.
int windowOfPosition(int position, int active) { return position < active ? position : position + 1; }

namespace {

class SelectWindowProcedure final : public DialogProcedure {
 public:
  SelectWindowProcedure(const lang::Language& language, int count, int active, int prompt)
      : language_(language), count_(count), active_(active), prompt_(prompt) {}
  void onInit(DialogContext& ctx) override {
    const std::u16string word(language_.text(lang::Block::GraphMarks, 3));
    // Entries count from 1 and keep their window's number: three windows with active 1 are listed
    // as 1 and 3.
    for (int i = 0; i < count_; ++i)
      if (i != active_) ctx.listAdd(SelectWindowListId, format(u"%s %d", word, i + 1));
    if (prompt_ == NoPrompt) ctx.setVisible(SelectWindowPromptId, false);
    else ctx.setText(SelectWindowPromptId, language_.text(lang::Block::QuestionTexts, prompt_));
    ctx.setVisible(SelectWindowColoursId, prompt_ == 1);
    ctx.setChecked(SelectWindowColoursId, true);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    bool take = (control == IdOk && notify == Notify::Clicked) ||
                (control == SelectWindowListId && notify == Notify::DoubleClicked);
    if (take) {
      choice.position = ctx.listSelection(SelectWindowListId);
      // onInit checks the box even while it is hidden, so the prompt must be tested too, or other
      // prompts would report colours.
      choice.useColours = prompt_ == 1 && ctx.isChecked(SelectWindowColoursId);
      ctx.end(IdOk);
    } else if (control == IdCancel && notify == Notify::Clicked) {
      ctx.end(IdCancel);
    }
  }
  WindowChoice choice;

 private:
  const lang::Language& language_;
  int count_, active_, prompt_;
};

}  // namespace

WindowChoice selectWindowDialog(UserInterface& ui, const lang::Language& language, int windowCount, int active,
                                int prompt) {
  SelectWindowProcedure procedure(language, windowCount, active, prompt);
  if (lang::runDialog(ui, language, selectWindowTemplate(), procedure) != IdOk) return {};
  return procedure.choice;
}

}  // namespace korva::presentation
