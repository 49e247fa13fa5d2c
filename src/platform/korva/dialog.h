// Dialogs are data (a template) plus a procedure that works only through a DialogContext.
// The shell builds a real dialog from any template; tests drive the same procedure
// through ScriptedDialog.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/geometry.h"

namespace korva {

class Canvas;

// Standard control and result identifiers.
enum : int { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7, IdHelp = 9 };

enum class ControlKind {
  Label,         // static text
  Edit,          // single-line edit
  MultiEdit,     // multi-line edit
  Button,
  DefaultButton,
  CheckBox,
  RadioButton,   // a radio group is the run of radio buttons that starts with `groupStart`
  GroupBox,
  ListBox,
  ComboBox,      // editable combo
  DropDownList,  // combo without an edit field
  Picture,       // owner-drawn area, painted by DialogProcedure::onPaint
  Progress,
};

struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  std::u16string label;
  Rect rect{};            // dialog units: a layout hint the shell may follow
  bool groupStart = false;
  bool disabled = false;  // initially disabled
  bool hidden = false;    // initially hidden
  bool password = false;  // edit shows bullets
  bool readOnly = false;
  bool multiSelect = false;  // list box
};

struct DialogTemplate {
  int id = 0;
  std::u16string caption;
  Size size{};  // dialog units
  std::vector<ControlTemplate> controls;

  const ControlTemplate* control(int controlId) const;
};

enum class Notify { Clicked, Changed /* edit text */, SelectionChanged, DoubleClicked, FocusLost };

class DialogContext {
 public:
  virtual ~DialogContext() = default;
  virtual int dialogId() const = 0;

  virtual void setCaption(std::u16string_view text) = 0;
  virtual void setText(int control, std::u16string_view text) = 0;
  virtual std::u16string text(int control) const = 0;
  virtual void setChecked(int control, bool checked) = 0;
  virtual bool isChecked(int control) const = 0;
  virtual void setEnabled(int control, bool enabled) = 0;
  virtual bool isEnabled(int control) const = 0;
  virtual void setVisible(int control, bool visible) = 0;
  virtual void setFocus(int control) = 0;

  // List boxes and both kinds of combo.
  virtual void listClear(int control) = 0;
  virtual int listAdd(int control, std::u16string_view item) = 0;
  virtual int listCount(int control) const = 0;
  virtual std::u16string listText(int control, int index) const = 0;
  virtual void listSelect(int control, int index) = 0;  // -1: none
  virtual int listSelection(int control) const = 0;     // -1: none

  virtual void setProgress(int control, int percent) = 0;
  // Asks for the Picture control to be painted again (onPaint).
  virtual void redraw(int control) = 0;

  virtual void setTimer(int timer, int ms) = 0;
  virtual void killTimer(int timer) = 0;
  // Closes the dialog; runDialog returns `result`.
  virtual void end(int result) = 0;
};

class DialogProcedure {
 public:
  virtual ~DialogProcedure() = default;
  virtual void onInit(DialogContext&) {}
  // The default closes the dialog on OK and Cancel with that result.
  virtual void onCommand(DialogContext& ctx, int control, Notify notify);
  virtual void onTimer(DialogContext&, int /*timer*/) {}
  virtual void onPaint(DialogContext&, int /*control*/, Canvas&) {}
};

// One step a script takes in an open dialog.
struct DialogAction {
  // Expect: the control shows `text` (control 0: the caption; a list box: its selected line);
  // nothing is changed.
  enum class Kind { Set, Check, Uncheck, Select, Press, Timer, Expect };
  Kind kind = Kind::Press;
  int control = 0;   // or the timer number
  std::u16string text;
  int index = 0;
};

// The control state of a dialog held in memory, with the procedure driven by actions.
// Used by the scripted user interface and directly by dialog tests.
class ScriptedDialog final : public DialogContext {
 public:
  struct ControlState {
    std::u16string text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::vector<std::u16string> items;
    int selection = -1;
    int progress = 0;
  };

  ScriptedDialog(const DialogTemplate& templ, DialogProcedure& procedure);

  // Runs onInit. Returns false when the procedure ended the dialog there.
  bool start();
  // Applies one action as a user would: a disabled or hidden control cannot be used
  // (returns false); Set fires Changed, Check/Uncheck/Press fire Clicked, Select fires
  // SelectionChanged. Checking a radio button clears the others of its group.
  bool apply(const DialogAction& action);
  // Fires the timer if armed. False when it is not.
  bool fireTimer(int timer);

  bool ended() const { return result_.has_value(); }
  int result() const { return result_.value_or(IdCancel); }
  const std::map<int, int>& timers() const { return timers_; }
  const ControlState& state(int control) const;
  std::u16string caption() const { return caption_; }
  std::optional<int> focus() const { return focus_; }
  std::vector<int> redrawn;  // Picture controls asked to repaint, in order

  // DialogContext
  int dialogId() const override { return templ_.id; }
  void setCaption(std::u16string_view text) override { caption_ = text; }
  void setText(int control, std::u16string_view text) override { at(control).text = text; }
  std::u16string text(int control) const override { return state(control).text; }
  void setChecked(int control, bool checked) override;
  bool isChecked(int control) const override { return state(control).checked; }
  void setEnabled(int control, bool enabled) override { at(control).enabled = enabled; }
  bool isEnabled(int control) const override { return state(control).enabled; }
  void setVisible(int control, bool visible) override { at(control).visible = visible; }
  void setFocus(int control) override { focus_ = control; }
  void listClear(int control) override;
  int listAdd(int control, std::u16string_view item) override;
  int listCount(int control) const override { return static_cast<int>(state(control).items.size()); }
  std::u16string listText(int control, int index) const override;
  void listSelect(int control, int index) override;
  int listSelection(int control) const override { return state(control).selection; }
  void setProgress(int control, int percent) override { at(control).progress = percent; }
  void redraw(int control) override { redrawn.push_back(control); }
  void setTimer(int timer, int ms) override { timers_[timer] = ms; }
  void killTimer(int timer) override { timers_.erase(timer); }
  void end(int result) override {
    if (!result_) result_ = result;
  }

 private:
  ControlState& at(int control);
  const DialogTemplate& templ_;
  DialogProcedure& procedure_;
  std::map<int, ControlState> controls_;
  std::map<int, int> timers_;
  std::u16string caption_;
  std::optional<int> focus_;
  std::optional<int> result_;
};

}  // namespace korva
