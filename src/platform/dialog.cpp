/*
 * Plays a dialog without a window. ScriptedDialog keeps a state per control, filled from the
 * template, and apply carries out one scripted action on it. The state is changed first and the
 * procedure is called after, so its handlers read the new value. start comes before the actions,
 * since it lets onInit set up the controls. Once the dialog has ended, actions and timers are
 * refused.
 */
#include "korva/dialog.h"

namespace korva {

const ControlTemplate* DialogTemplate::control(int controlId) const {
  for (const auto& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

void DialogProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (notify == Notify::Clicked && (control == IdOk || control == IdCancel)) ctx.end(control);
}

ScriptedDialog::ScriptedDialog(const DialogTemplate& templ, DialogProcedure& procedure)
    : templ_(templ), procedure_(procedure), caption_(templ.caption) {
  for (const auto& c : templ.controls) {
    ControlState s;
    s.text = c.label;
    s.enabled = !c.disabled;
    s.visible = !c.hidden;
    controls_[c.id] = s;
  }
}

// False means that onInit has already ended the dialog.
bool ScriptedDialog::start() {
  procedure_.onInit(*this);
  return !ended();
}

// Creates a default state for an unknown id, whereas state() leaves the map alone and returns a
// shared empty one.
ScriptedDialog::ControlState& ScriptedDialog::at(int control) { return controls_[control]; }

const ScriptedDialog::ControlState& ScriptedDialog::state(int control) const {
  static const ControlState none{};
  auto it = controls_.find(control);
  return it == controls_.end() ? none : it->second;
}

void ScriptedDialog::setChecked(int control, bool checked) {
  at(control).checked = checked;
  if (!checked) return;
  // Radio buttons: clear the rest of the group the control belongs to.
  const auto& cs = templ_.controls;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (cs[i].id != control || cs[i].kind != ControlKind::RadioButton) continue;
    // Goes back to the button that starts the group. With radio buttons A (start), B, C (start), D
    // in a row, checking D stops at C and clears only C; checking B clears only A, as the next
    // loop ends at C.
    std::size_t first = i;
    while (first > 0 && !cs[first].groupStart && cs[first - 1].kind == ControlKind::RadioButton) --first;
    for (std::size_t k = first; k < cs.size() && cs[k].kind == ControlKind::RadioButton; ++k) {
      if (k != first && cs[k].groupStart) break;
      if (cs[k].id != control) at(cs[k].id).checked = false;
    }
    break;
  }
}

void ScriptedDialog::listClear(int control) {
  at(control).items.clear();
  at(control).selection = -1;
}

int ScriptedDialog::listAdd(int control, std::u16string_view item) {
  auto& s = at(control);
  s.items.emplace_back(item);
  return static_cast<int>(s.items.size()) - 1;
}

std::u16string ScriptedDialog::listText(int control, int index) const {
  const auto& s = state(control);
  return (index >= 0 && index < static_cast<int>(s.items.size())) ? s.items[static_cast<std::size_t>(index)] : u"";
}

void ScriptedDialog::listSelect(int control, int index) {
  auto& s = at(control);
  // An index out of range clears the selection.
  s.selection = (index >= 0 && index < static_cast<int>(s.items.size())) ? index : -1;
  const ControlTemplate* c = templ_.control(control);
  // These kinds show the selected line as their text, so it has to follow the selection.
  if (c && (c->kind == ControlKind::ComboBox || c->kind == ControlKind::DropDownList))
    s.text = s.selection >= 0 ? s.items[static_cast<std::size_t>(s.selection)] : u"";
}

bool ScriptedDialog::apply(const DialogAction& a) {
  if (ended()) return false;
  // Handled before the control checks, because a.control holds a timer id here.
  if (a.kind == DialogAction::Kind::Timer) return fireTimer(a.control);
  if (a.kind == DialogAction::Kind::Expect) {
    // A list box shows its lines: the one to look at is the selected one.
    const ControlTemplate* list = a.control == 0 ? nullptr : templ_.control(a.control);
    if (list && list->kind == ControlKind::ListBox) {
      const ControlState& s = state(a.control);
      return s.selection >= 0 && static_cast<std::size_t>(s.selection) < s.items.size() &&
             s.items[static_cast<std::size_t>(s.selection)] == a.text;
    }
    // Control 0 stands for the caption. Expect only compares and calls no handler.
    return (a.control == 0 ? caption() : text(a.control)) == a.text;
  }
  const ControlState& s = state(a.control);
  // The standard buttons may be absent from a template and still be pressed (Escape, Enter).
  bool standard = a.kind == DialogAction::Kind::Press && (a.control == IdOk || a.control == IdCancel);
  // Other controls must be in the template, enabled and visible, as for a user; a standard button
  // is held to this only if the template has it.
  if (!standard && (!templ_.control(a.control) || !s.enabled || !s.visible)) return false;
  if (standard && templ_.control(a.control) && (!s.enabled || !s.visible)) return false;
  switch (a.kind) {
    case DialogAction::Kind::Set:
      setText(a.control, a.text);
      procedure_.onCommand(*this, a.control, Notify::Changed);
      break;
    case DialogAction::Kind::Check:
    case DialogAction::Kind::Uncheck: {
      const ControlTemplate* c = templ_.control(a.control);
      bool on = a.kind == DialogAction::Kind::Check;
      // A script cannot uncheck a radio button directly, it has to check another one. c is not
      // null here: a control missing from the template was refused above.
      if (c->kind == ControlKind::RadioButton && !on) return false;
      setChecked(a.control, on);
      procedure_.onCommand(*this, a.control, Notify::Clicked);
      break;
    }
    case DialogAction::Kind::Select:
      if (a.index < 0 || a.index >= listCount(a.control)) return false;
      listSelect(a.control, a.index);
      procedure_.onCommand(*this, a.control, Notify::SelectionChanged);
      break;
    case DialogAction::Kind::Press:
      procedure_.onCommand(*this, a.control, Notify::Clicked);
      break;
    case DialogAction::Kind::Timer:
    case DialogAction::Kind::Expect:
      break;
  }
  return true;
}

bool ScriptedDialog::fireTimer(int timer) {
  if (ended() || !timers_.count(timer)) return false;
  procedure_.onTimer(*this, timer);
  return true;
}

}  // namespace korva
