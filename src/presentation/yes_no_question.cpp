/*
 * Asks a yes/no question in a small dialog and returns 1 for yes, 0 for no and -1 if the dialog
 * ends without OK. The procedure fills in the text and default when the dialog opens and reads the
 * radio buttons on OK.
 */
#include "korva/presentation/yes_no_question.h"

namespace korva::presentation {

const DialogTemplate& yesNoTemplate() {
  static const DialogTemplate t{YesNoDialogId, u"KORVAmon", {220, 70},
                                {{YesNoTextId, ControlKind::Label, u"", {7, 7, 213, 27}},
                                 {YesNoNoId, ControlKind::RadioButton, u"no", {20, 32, 70, 42}, true},
                                 {YesNoYesId, ControlKind::RadioButton, u"yes", {80, 32, 130, 42}},
                                 {IdOk, ControlKind::DefaultButton, u"OK", {160, 48, 210, 62}}}};
  return t;
}

namespace {

class YesNoProcedure final : public DialogProcedure {
 public:
  YesNoProcedure(std::u16string_view question, int defaultAnswer) : question_(question), default_(defaultAnswer) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(YesNoTextId, question_);
    // Any default other than 1, including -1, preselects "no".
    ctx.setChecked(default_ == 1 ? YesNoYesId : YesNoNoId, true);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdOk) {
      answer_ = ctx.isChecked(YesNoYesId) ? 1 : 0;
      ctx.end(IdOk);
    } else if (control == IdCancel) {
      ctx.end(IdCancel);
    }
  }
  int answer() const { return answer_; }

 private:
  // Only a view: the caller's text has to exist until the dialog has ended.
  std::u16string_view question_;
  int default_;
  // Stays -1 until OK is clicked.
  int answer_ = -1;
};

}  // namespace

int yesNoQuestion(UserInterface& ui, const lang::Language& language, std::u16string_view question,
                  int defaultAnswer) {
  YesNoProcedure procedure(question, defaultAnswer);
  // Keeps a cancelled dialog apart from a "no", which callers rely on to give up a whole command.
  if (lang::runDialog(ui, language, yesNoTemplate(), procedure) != IdOk) return -1;
  return procedure.answer();
}

}  // namespace korva::presentation
