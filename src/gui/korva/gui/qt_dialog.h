// A QDialog built from any DialogTemplate, its procedure driven by the widgets' signals.
#pragma once

#include <map>
#include <optional>
#include <set>

#include <QDialog>

#include "korva/dialog.h"

class QAbstractButton;
class QButtonGroup;
class QTimer;

namespace korva::gui {

class QtDialog final : public QDialog, public DialogContext {
 public:
  QtDialog(const DialogTemplate& templ, DialogProcedure& procedure, QWidget* parent = nullptr);

  // Runs onInit. False when the procedure ended the dialog there.
  bool start();
  // start(), then the dialog modally: the result the procedure ended it with (Cancel when none).
  int run();
  bool ended() const { return result_.has_value(); }
  int result() const { return result_.value_or(IdCancel); }
  // The widget of a control, or nullptr.
  QWidget* widget(int control) const;
  // True when the controls were placed from their dialog-unit rectangles.
  bool placedFromHints() const { return placed_; }

  // DialogContext
  int dialogId() const override { return templ_.id; }
  void setCaption(std::u16string_view text) override;
  void setText(int control, std::u16string_view text) override;
  std::u16string text(int control) const override;
  void setChecked(int control, bool checked) override;
  bool isChecked(int control) const override;
  void setEnabled(int control, bool enabled) override;
  bool isEnabled(int control) const override;
  void setVisible(int control, bool visible) override;
  void setFocus(int control) override;
  void listClear(int control) override;
  int listAdd(int control, std::u16string_view item) override;
  int listCount(int control) const override;
  std::u16string listText(int control, int index) const override;
  void listSelect(int control, int index) override;
  int listSelection(int control) const override;
  void setProgress(int control, int percent) override;
  void redraw(int control) override;
  void setTimer(int timer, int ms) override;
  void killTimer(int timer) override;
  void end(int result) override;

 protected:
  // Escape and the window's close button are the Cancel command, as the procedure expects.
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* makeControl(const ControlTemplate& c);
  void layOutFromHints();
  // After the procedure set its texts: every text whole, the dialog as wide as that needs.
  void fitTexts();
  // The width the text of a static text or button needs (0 when it wraps or has none).
  int neededWidth(const ControlTemplate& c) const;
  // The right edge the widened texts need (0 when none passes `dialogWidth`).
  int widenCutTexts(int dialogWidth);
  // Line breaks between words so that no line is wider than `width`.
  QString wrapText(const QString& text, int width) const;
  // The width a check box or radio button leaves for its text.
  int textRoom(const QAbstractButton* button) const;
  void layOutAsForm();
  void notify(int control, Notify what);

  const DialogTemplate& templ_;
  DialogProcedure& procedure_;
  std::map<int, QWidget*> widgets_;
  std::map<int, QButtonGroup*> radioGroups_;  // by member control
  std::map<int, QTimer*> timers_;
  std::set<int> wrapped_;  // check boxes and radio buttons whose text runs over several lines
  std::optional<int> result_;
  bool started_ = false;
  bool placed_ = false;
};

}  // namespace korva::gui
