/*
 * Builds a live Qt dialog from a template and connects it to a procedure that knows controls only
 * by their ids. The constructor makes one widget for each template entry and then lays them out,
 * from the template's rectangles if every control has one, else as a form. start() lets the
 * procedure fill in its texts and then refits a rectangle layout around them; run() adds the modal
 * loop. User actions come back as commands through notify(), which drops them before the start and
 * after the end. The procedure answers through the setters and getters, and closes the dialog with
 * end().
 */
#include "korva/gui/qt_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "korva/gui/qt_canvas.h"

namespace korva::gui {

namespace {

// An owner-drawn area: the procedure paints it through a Canvas.
class PictureWidget final : public QWidget {
 public:
  PictureWidget(QWidget* parent, DialogContext& ctx, DialogProcedure& procedure, int id)
      : QWidget(parent), ctx_(ctx), procedure_(procedure), id_(id) {
    // setGeometry respects this minimum, so a picture with a tiny rectangle still gets at least 40
    // x 20 pixels.
    setMinimumSize(40, 20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QtCanvas canvas(painter, {width(), height()}, false);
    procedure_.onPaint(ctx_, id_, canvas);
  }
  // A picture that stands for a choice (a layout, a flag) is chosen by clicking it.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) procedure_.onCommand(ctx_, id_, Notify::Clicked);
  }

 private:
  DialogContext& ctx_;
  DialogProcedure& procedure_;
  int id_;
};

// The kinds that layOutAsForm puts in one row with a label standing directly before them. Check
// boxes and radio buttons are not among them, since they carry their own text.
bool isInput(ControlKind kind) {
  switch (kind) {
    case ControlKind::Edit:
    case ControlKind::MultiEdit:
    case ControlKind::ListBox:
    case ControlKind::ComboBox:
    case ControlKind::DropDownList:
    case ControlKind::Progress:
    case ControlKind::Picture:
      return true;
    default:
      return false;
  }
}

bool isButton(ControlKind kind) { return kind == ControlKind::Button || kind == ControlKind::DefaultButton; }

}  // namespace

QtDialog::QtDialog(const DialogTemplate& templ, DialogProcedure& procedure, QWidget* parent)
    : QDialog(parent), templ_(templ), procedure_(procedure) {
  setWindowTitle(toQString(templ.caption));
  // Consecutive radio buttons share one exclusive group until one has groupStart set or another
  // kind of control comes between. Radio, radio, label, radio gives two groups: the first two
  // buttons and the last one.
  QButtonGroup* group = nullptr;
  for (const auto& c : templ.controls) {
    QWidget* w = makeControl(c);
    // The map holds one widget per id, and both layouts and all setters find widgets through it,
    // so ids have to be unique within a template.
    widgets_[c.id] = w;
    if (c.kind == ControlKind::RadioButton) {
      if (!group || c.groupStart) {
        group = new QButtonGroup(this);
        group->setExclusive(true);
      }
      group->addButton(static_cast<QAbstractButton*>(w));
      radioGroups_[c.id] = group;
    } else {
      group = nullptr;
    }
    w->setEnabled(!c.disabled);
    if (c.hidden) w->hide();
    // Static texts, frames and bars never take a click from the control they overlap.
    if (c.kind == ControlKind::Label || c.kind == ControlKind::GroupBox || c.kind == ControlKind::Progress)
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Group boxes are siblings of the controls they enclose, not their parents, so they go to the
    // bottom of the stacking order to avoid covering them.
    if (c.kind == ControlKind::GroupBox) w->lower();
  }
  // One control without a rectangle is enough to send the whole dialog to the form layout, as does
  // an empty template.
  bool hinted = !templ.controls.empty();
  for (const auto& c : templ.controls) hinted = hinted && !c.rect.empty();
  if (hinted) layOutFromHints();
  else layOutAsForm();
}

// Where Qt offers a signal for user actions only (textEdited, clicked, activated), that one is
// connected, so the procedure's own setters do not come back to it as commands. Where Qt has none,
// the setters block signals instead.
QWidget* QtDialog::makeControl(const ControlTemplate& c) {
  const QString label = toQString(c.label);
  const int id = c.id;
  switch (c.kind) {
    case ControlKind::Label: {
      auto* w = new QLabel(label, this);
      // Without this, QLabel would guess the format and could show a text containing tags as rich
      // text.
      w->setTextFormat(Qt::PlainText);
      return w;
    }
    case ControlKind::Edit: {
      auto* w = new QLineEdit(label, this);
      if (c.password) w->setEchoMode(QLineEdit::Password);
      w->setReadOnly(c.readOnly);
      connect(w, &QLineEdit::textEdited, this, [this, id] { notify(id, Notify::Changed); });
      // Qt also emits editingFinished when Enter is pressed, so FocusLost can arrive while the
      // field still has the focus.
      connect(w, &QLineEdit::editingFinished, this, [this, id] { notify(id, Notify::FocusLost); });
      return w;
    }
    case ControlKind::MultiEdit: {
      auto* w = new QPlainTextEdit(label, this);
      w->setReadOnly(c.readOnly);
      // textChanged fires for changes made by code too. The focus test drops those made while the
      // user is elsewhere, and setText blocks the signal for the case where this field has the
      // focus.
      connect(w, &QPlainTextEdit::textChanged, this, [this, id, w] {
        if (w->hasFocus()) notify(id, Notify::Changed);
      });
      return w;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      auto* w = new QPushButton(label, this);
      // Push buttons in a QDialog are auto-default unless told otherwise, and the focused one
      // would then take over the default role from the template's DefaultButton.
      w->setAutoDefault(false);
      w->setDefault(c.kind == ControlKind::DefaultButton);
      connect(w, &QPushButton::clicked, this, [this, id] { notify(id, Notify::Clicked); });
      return w;
    }
    case ControlKind::CheckBox: {
      auto* w = new QCheckBox(label, this);
      connect(w, &QCheckBox::clicked, this, [this, id] { notify(id, Notify::Clicked); });
      return w;
    }
    case ControlKind::RadioButton: {
      auto* w = new QRadioButton(label, this);
      w->setAutoExclusive(false);  // the button group of its run decides
      connect(w, &QRadioButton::clicked, this, [this, id] { notify(id, Notify::Clicked); });
      return w;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(label, this);
    case ControlKind::ListBox: {
      auto* w = new QListWidget(this);
      w->setSelectionMode(c.multiSelect ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
      // Keys move the selection as clicks do; the procedure's own changes are not reported.
      if (c.multiSelect)
        connect(w, &QListWidget::itemSelectionChanged, this, [this, id] { notify(id, Notify::SelectionChanged); });
      else
        connect(w, &QListWidget::currentRowChanged, this, [this, id] { notify(id, Notify::SelectionChanged); });
      connect(w, &QListWidget::itemDoubleClicked, this, [this, id] { notify(id, Notify::DoubleClicked); });
      return w;
    }
    case ControlKind::ComboBox:
    case ControlKind::DropDownList: {
      auto* w = new QComboBox(this);
      w->setEditable(c.kind == ControlKind::ComboBox);
      // lineEdit() is null for a combo that is not editable, so the edit text and its signal are
      // set up only here. A drop-down list ignores the template's label.
      if (w->isEditable()) {
        w->setEditText(label);
        connect(w->lineEdit(), &QLineEdit::textEdited, this, [this, id] { notify(id, Notify::Changed); });
      }
      // activated fires when the user picks an entry, even the one already current, but not on
      // setCurrentIndex.
      connect(w, qOverload<int>(&QComboBox::activated), this, [this, id] { notify(id, Notify::SelectionChanged); });
      return w;
    }
    case ControlKind::Picture:
      return new PictureWidget(this, *this, procedure_, id);
    case ControlKind::Progress: {
      auto* w = new QProgressBar(this);
      w->setRange(0, 100);
      w->setValue(0);
      return w;
    }
  }
  // Reached only by a kind the switch does not handle; an empty widget keeps the map free of null
  // pointers, which the layouts would dereference.
  return new QWidget(this);
}

// Places every control from its template rectangle and fixes the dialog's size. It runs once in
// the constructor and again from fitTexts, so each pass has to set geometry and word wrap anew and
// not build on the last one.
void QtDialog::layOutFromHints() {
  placed_ = true;
  // Dialog units: a quarter of the average character width, an eighth of the line height.
  const QFontMetrics fm(font());
  // The 52 letters divided by 26 give twice the average width, and adding 1 before halving rounds
  // it: 390 pixels give 15, then 16 / 2 = 8.
  const int baseX = std::max(1, (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2);
  const int baseY = std::max(1, fm.height());
  // Multiplying before dividing keeps the precision. With baseX 8 and baseY 16, 50 units across
  // are 100 pixels and 14 units down are 28.
  auto px = [&](int dlu) { return dlu * baseX / 4; };
  auto py = [&](int dlu) { return dlu * baseY / 8; };
  int right = 0, bottom = 0;
  for (const auto& c : templ_.controls) {
    QWidget* w = widgets_[c.id];
    int height = py(c.rect.height());
    // A combo's rectangle includes its dropped-down list.
    if (c.kind == ControlKind::ComboBox || c.kind == ControlKind::DropDownList) height = w->sizeHint().height();
    // These kinds may grow towards the height the style asks for, but by no more than half a line,
    // so they do not run into the row below. With baseY 16, a 20 pixel rectangle and a hint of 32
    // give 28; a hint of 24 gives 24.
    if (isButton(c.kind) || c.kind == ControlKind::Edit || c.kind == ControlKind::CheckBox ||
        c.kind == ControlKind::RadioButton)
      height = std::max(height, std::min(w->sizeHint().height(), py(c.rect.height()) + baseY / 2));
    // A label wraps when its rectangle is taller than one and a half lines. Setting it either way
    // also undoes a wrap that widenCutTexts switched on in an earlier pass.
    if (auto* label = qobject_cast<QLabel*>(w)) label->setWordWrap(c.rect.height() * baseY / 8 > fm.height() * 3 / 2);
    w->setGeometry(px(c.rect.left), py(c.rect.top), px(c.rect.width()), height);
    right = std::max(right, px(c.rect.right));
    bottom = std::max(bottom, py(c.rect.top) + height);
  }
  // This has to follow the loop, because a text can be widened only once all its neighbours are in
  // place.
  right = std::max(right, widenCutTexts(px(templ_.size.cx)));
  const int margin = px(7);
  QSize size(std::max(px(templ_.size.cx), right + margin), std::max(py(templ_.size.cy), bottom + margin));
  setFixedSize(size);
}

// The width at which the control's text fits, or 0 if it makes no demand: no template label,
// hidden, a wrapping label, or a kind that is neither label nor button. isVisibleTo is used
// because the dialog itself is not on screen yet when start() calls fitTexts.
int QtDialog::neededWidth(const ControlTemplate& c) const {
  QWidget* w = widgets_.at(c.id);
  if (c.label.empty() || !w->isVisibleTo(this)) return 0;
  if (auto* label = qobject_cast<QLabel*>(w)) return label->wordWrap() ? 0 : label->sizeHint().width();
  auto* button = qobject_cast<QAbstractButton*>(w);
  if (!button) return 0;
  // A push button's size hint has a minimum width; its text is what must fit.
  if (qobject_cast<QPushButton*>(w)) return button->fontMetrics().horizontalAdvance(button->text()) + 6;
  return button->sizeHint().width();
}

void QtDialog::fitTexts() {
  // The texts of the language arrived after the first layout: lay out again around them. A
  // text that still does not fit gets the missing room inserted after it, as a wider column:
  // what lies to its right moves on, what spans that place grows, so rows stay aligned and
  // nothing comes to overlap.
  for (int id : wrapped_) {
    // Line breaks put in by wrapText are taken out first, so that the new pass measures the whole
    // text on one line. The set is then emptied, since widenCutTexts fills it again.
    auto* button = static_cast<QAbstractButton*>(widgets_[id]);
    button->setText(button->text().replace('\n', ' '));
  }
  wrapped_.clear();
  layOutFromHints();
  // Each round repairs the leftmost text that is cut, and the number of controls bounds the
  // rounds, so the loop ends even if some text never fits.
  for (std::size_t round = 0; round < templ_.controls.size(); ++round) {
    QWidget* cut = nullptr;
    int missing = 0;
    for (const auto& c : templ_.controls) {
      QWidget* w = widgets_[c.id];
      const int lacking = neededWidth(c) - w->width();
      if (lacking > 0 && (!cut || w->x() < cut->x())) {
        cut = w;
        missing = lacking;
      }
    }
    if (!cut) break;
    // The room goes in at the cut control's last pixel column. If it covers 10 to 59 and lacks 12,
    // a control at 70 moves to 82, a group box from 0 to 199 becomes 212 wide, the cut control
    // itself grows to 62, and one that ends at 40 stays as it is.
    const int at = cut->geometry().right();
    for (const auto& c : templ_.controls) {
      QWidget* w = widgets_[c.id];
      const QRect g = w->geometry();
      if (g.left() > at) w->move(g.left() + missing, g.top());
      else if (g.right() >= at) w->resize(g.width() + missing, g.height());
    }
    setFixedSize(width() + missing, height());
  }
}

// Returns the right edge of the widest text that passes dialogWidth, or 0 if none does;
// layOutFromHints widens the dialog to match.
int QtDialog::widenCutTexts(int dialogWidth) {
  // This font is wider than the one the rectangles were made for: a text that no longer fits
  // takes the free room to its right, even past the dialog's edge; a tall rectangle wraps it.
  // What is still missing, fitTexts inserts.
  int right = 0;
  for (const auto& c : templ_.controls) {
    QWidget* w = widgets_[c.id];
    auto* label = qobject_cast<QLabel*>(w);
    const bool text = label || c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton;
    if (!text || c.label.empty() || (label && label->wordWrap()) || w->sizeHint().width() <= w->width()) continue;
    const QRect own = w->geometry();
    QRect grown = own;
    grown.setWidth(w->sizeHint().width());
    // Only controls that begin to the right of this one limit it. Each test uses the already
    // shortened rectangle, so the nearest neighbour wins: a text at 10 that wants to reach 99
    // stops at 78 if a control starts at 80.
    for (const auto& other : templ_.controls) {
      QWidget* o = widgets_[other.id];
      if (o == w || other.hidden || other.kind == ControlKind::GroupBox) continue;
      const QRect g = o->geometry();
      if (g.left() > own.right() && g.intersects(grown)) grown.setRight(g.left() - 2);
    }
    // Inside a group box the text stops at the box's edge.
    for (const auto& other : templ_.controls) {
      // Only a box that encloses the whole original rectangle counts, and the text never becomes
      // narrower than that rectangle on its account.
      const QRect box = widgets_[other.id]->geometry();
      if (other.kind == ControlKind::GroupBox && box.contains(own) && grown.right() > box.right() - 4)
        grown.setRight(std::max(own.right(), box.right() - 4));
    }
    w->setGeometry(grown);
    // QRect's right() is the last pixel inside, so 1 is added to compare it with a width.
    if (grown.right() + 1 > dialogWidth) right = std::max(right, grown.right() + 1);
    if (w->sizeHint().width() <= grown.width()) continue;
    const bool tall = own.height() >= 2 * fontMetrics().height();
    if (label && tall) {
      label->setWordWrap(true);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && tall) {
      // Check boxes and radio buttons cannot wrap by themselves, so line breaks go into the text.
      // The id is remembered so that setText wraps new texts as well and text() hides the breaks
      // from the procedure.
      wrapped_.insert(c.id);
      button->setText(wrapText(button->text(), textRoom(button)));
    }
  }
  return right;
}

// The width left for the text beside the check or radio mark, by the style's own measures: a 120
// pixel button with a 16 pixel mark and 6 pixels of spacing leaves 94.
int QtDialog::textRoom(const QAbstractButton* button) const {
  const bool radio = qobject_cast<const QRadioButton*>(button);
  const QStyle* st = button->style();
  const int indicator = st->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, button) +
                        st->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
  return button->width() - indicator - 4;
}

// Fills each line with as many words as fit. With room for about twelve letters, "Use the last
// settings" breaks after "last". A single word wider than the room keeps its own line uncut, and
// runs of spaces become one.
QString QtDialog::wrapText(const QString& text, int width) const {
  const QFontMetrics fm(font());
  QString out, line;
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    const QString candidate = line.isEmpty() ? word : line + ' ' + word;
    if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width) {
      out += line + '\n';
      line = word;
    } else {
      line = candidate;
    }
  }
  return out + line;
}

// Rows follow template order, but push buttons are collected into one row at the bottom, pushed to
// the right by the stretch.
void QtDialog::layOutAsForm() {
  auto* outer = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  outer->addLayout(form);
  const auto& cs = templ_.controls;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    QWidget* w = widgets_[cs[i].id];
    if (isButton(cs[i].kind)) {
      buttons->addWidget(w);
    } else if (cs[i].kind == ControlKind::Label && i + 1 < cs.size() && isInput(cs[i + 1].kind)) {
      QWidget* field = widgets_[cs[i + 1].id];
      if (cs[i + 1].kind == ControlKind::Picture) field->setMinimumSize(240, 120);
      form->addRow(w, field);
      // The input was placed together with its label, so the loop skips it; otherwise it would be
      // added a second time.
      ++i;
    } else {
      if (cs[i].kind == ControlKind::Picture) w->setMinimumSize(240, 120);
      if (cs[i].kind == ControlKind::GroupBox) {
        // Without positions a group box cannot enclose its members: it becomes a heading.
        auto* box = static_cast<QGroupBox*>(w);
        box->setFlat(true);
        box->setMinimumHeight(fontMetrics().height() + 4);
      }
      form->addRow(w);
    }
  }
  outer->addStretch(1);
  outer->addLayout(buttons);
}

void QtDialog::notify(int control, Notify what) {
  if (!started_ || ended()) return;
  procedure_.onCommand(*this, control, what);
}

// started_ is set before onInit, so commands raised from then on get through. onInit may call
// end(); the result is then false and no refit takes place. The refit comes after onInit because
// only then are the final texts known, and a form layout adapts by itself.
bool QtDialog::start() {
  started_ = true;
  procedure_.onInit(*this);
  if (placed_ && !ended()) fitTexts();
  return !ended();
}

int QtDialog::run() {
  // If onInit already ended the dialog, exec() must not run: it would show the dialog again and
  // wait for an end that has already happened.
  if (!start()) return result();
  exec();
  return result();
}

// Null for an unknown id. qobject_cast passes null on, so the setters then do nothing and the
// getters return an empty or negative answer.
QWidget* QtDialog::widget(int control) const {
  auto it = widgets_.find(control);
  return it == widgets_.end() ? nullptr : it->second;
}

// Escape and the window's close button both arrive here. While the dialog runs they become a
// Cancel command, and the dialog stays open unless the procedure calls end().
void QtDialog::reject() {
  if (!started_ || ended()) {
    QDialog::reject();
    return;
  }
  procedure_.onCommand(*this, IdCancel, Notify::Clicked);
}

void QtDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier && started_ && !ended()) {
    // Enter presses the button that has the focus, else the default button, else it is OK.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
      return;
    }
    // With a default button in the template the key goes on to QDialog, which presses it. In a
    // multi-line text Enter is not taken as OK.
    const bool hasDefault = std::any_of(templ_.controls.begin(), templ_.controls.end(),
                                        [](const ControlTemplate& c) { return c.kind == ControlKind::DefaultButton; });
    if (!hasDefault && !qobject_cast<QPlainTextEdit*>(focusWidget())) {
      notify(IdOk, Notify::Clicked);
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void QtDialog::setCaption(std::u16string_view text) { setWindowTitle(toQString(text)); }

// Casts by widget type, as the template's kind is not stored with the widget. QAbstractButton
// covers push buttons, check boxes and radio buttons at once.
void QtDialog::setText(int control, std::u16string_view text) {
  QWidget* w = widget(control);
  const QString s = toQString(text);
  if (auto* x = qobject_cast<QLineEdit*>(w)) x->setText(s);
  else if (auto* x = qobject_cast<QPlainTextEdit*>(w)) {
    const QSignalBlocker block(x);
    x->setPlainText(s);
  } else if (auto* x = qobject_cast<QLabel*>(w)) x->setText(s);
  else if (auto* x = qobject_cast<QAbstractButton*>(w))
    x->setText(wrapped_.count(control) ? wrapText(s, textRoom(x)) : s);
  else if (auto* x = qobject_cast<QGroupBox*>(w)) x->setTitle(s);
  else if (auto* x = qobject_cast<QComboBox*>(w)) {
    // A drop-down list can show only its own items, so the matching one is selected; if none
    // matches, findText gives -1 and the selection is cleared.
    if (x->isEditable()) x->setEditText(s);
    else x->setCurrentIndex(x->findText(s));
  }
}

std::u16string QtDialog::text(int control) const {
  QWidget* w = widget(control);
  if (auto* x = qobject_cast<QLineEdit*>(w)) return fromQString(x->text());
  if (auto* x = qobject_cast<QPlainTextEdit*>(w)) return fromQString(x->toPlainText());
  if (auto* x = qobject_cast<QLabel*>(w)) return fromQString(x->text());
  if (auto* x = qobject_cast<QAbstractButton*>(w))
    return fromQString(wrapped_.count(control) ? QString(x->text()).replace('\n', ' ') : x->text());
  if (auto* x = qobject_cast<QGroupBox*>(w)) return fromQString(x->title());
  if (auto* x = qobject_cast<QComboBox*>(w)) return fromQString(x->currentText());
  if (auto* x = qobject_cast<QListWidget*>(w)) return x->currentItem() ? fromQString(x->currentItem()->text()) : u"";
  return {};
}

void QtDialog::setChecked(int control, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(widget(control));
  if (!button) return;
  auto group = radioGroups_.find(control);
  if (!checked && group != radioGroups_.end()) {
    // An exclusive group refuses to uncheck its last button; radio groups may be left empty.
    group->second->setExclusive(false);
    button->setChecked(false);
    group->second->setExclusive(true);
    return;
  }
  button->setChecked(checked);
}

bool QtDialog::isChecked(int control) const {
  auto* button = qobject_cast<QAbstractButton*>(widget(control));
  return button && button->isChecked();
}

void QtDialog::setEnabled(int control, bool enabled) {
  if (QWidget* w = widget(control)) w->setEnabled(enabled);
}

bool QtDialog::isEnabled(int control) const {
  QWidget* w = widget(control);
  return w && w->isEnabled();
}

void QtDialog::setVisible(int control, bool visible) {
  if (QWidget* w = widget(control)) w->setVisible(visible);
}

void QtDialog::setFocus(int control) {
  if (QWidget* w = widget(control)) w->setFocus();
}

void QtDialog::listClear(int control) {
  QWidget* w = widget(control);
  if (auto* x = qobject_cast<QListWidget*>(w)) {
    const QSignalBlocker block(x);
    x->clear();
  } else if (auto* x = qobject_cast<QComboBox*>(w)) {
    const QSignalBlocker block(x);
    // Clearing the items would also empty the edit line, so what the user typed is saved and put
    // back.
    const QString keep = x->isEditable() ? x->currentText() : QString();
    x->clear();
    if (x->isEditable()) x->setEditText(keep);
  }
}

// Returns the new item's index, or -1 if the control is not a list. The first item added gets 0.
int QtDialog::listAdd(int control, std::u16string_view item) {
  QWidget* w = widget(control);
  if (auto* x = qobject_cast<QListWidget*>(w)) {
    const QSignalBlocker block(x);
    x->addItem(toQString(item));
    return x->count() - 1;
  }
  if (auto* x = qobject_cast<QComboBox*>(w)) {
    const QSignalBlocker block(x);
    const QString keep = x->currentText();
    x->addItem(toQString(item));
    // Items are offered, not chosen: nothing is selected until the procedure selects it.
    if (x->count() == 1) {
      x->setCurrentIndex(-1);
      if (x->isEditable()) x->setEditText(keep);
    }
    return x->count() - 1;
  }
  return -1;
}

int QtDialog::listCount(int control) const {
  QWidget* w = widget(control);
  if (auto* x = qobject_cast<QListWidget*>(w)) return x->count();
  if (auto* x = qobject_cast<QComboBox*>(w)) return x->count();
  return 0;
}

std::u16string QtDialog::listText(int control, int index) const {
  QWidget* w = widget(control);
  if (auto* x = qobject_cast<QListWidget*>(w))
    return index >= 0 && index < x->count() ? fromQString(x->item(index)->text()) : u"";
  if (auto* x = qobject_cast<QComboBox*>(w)) return index >= 0 && index < x->count() ? fromQString(x->itemText(index)) : u"";
  return {};
}

// An index outside the list, such as -1, clears the selection. Signals are blocked because
// currentRowChanged would otherwise report this as the user's choice.
void QtDialog::listSelect(int control, int index) {
  QWidget* w = widget(control);
  if (auto* x = qobject_cast<QListWidget*>(w)) {
    const QSignalBlocker block(x);
    if (index >= 0 && index < x->count()) x->setCurrentRow(index);
    else {
      x->setCurrentRow(-1);
      x->clearSelection();
    }
  } else if (auto* x = qobject_cast<QComboBox*>(w)) {
    const QSignalBlocker block(x);
    x->setCurrentIndex(index >= 0 && index < x->count() ? index : -1);
  }
}

int QtDialog::listSelection(int control) const {
  QWidget* w = widget(control);
  // An item can be current without being selected, so both are tested. For a multi-select list
  // this tells only about the current row, not the whole selection.
  if (auto* x = qobject_cast<QListWidget*>(w)) return x->currentItem() && x->currentItem()->isSelected() ? x->currentRow() : -1;
  if (auto* x = qobject_cast<QComboBox*>(w)) return x->currentIndex();
  return -1;
}

void QtDialog::setProgress(int control, int percent) {
  if (auto* x = qobject_cast<QProgressBar*>(widget(control))) x->setValue(std::clamp(percent, 0, 100));
}

void QtDialog::redraw(int control) {
  if (QWidget* w = widget(control)) w->update();
}

// Each id has one repeating timer, created on first use; a further call restarts it with the new
// interval. Zero or less becomes 1 ms, since a zero interval would fire on every turn of the event
// loop.
void QtDialog::setTimer(int timer, int ms) {
  QTimer*& t = timers_[timer];
  if (!t) {
    t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, timer] {
      if (!ended()) procedure_.onTimer(*this, timer);
    });
  }
  t->start(std::max(ms, 1));
}

// The timer is only stopped and stays in the map, so setTimer can start it again without a second
// connection.
void QtDialog::killTimer(int timer) {
  auto it = timers_.find(timer);
  if (it != timers_.end()) it->second->stop();
}

// Once a result is set, further calls change nothing. It is stored before done(), so that signals
// raised while the dialog closes, such as a field losing focus, no longer reach the procedure.
void QtDialog::end(int result) {
  if (result_) return;
  result_ = result;
  for (auto& [id, t] : timers_) t->stop();
  done(result);
}

}  // namespace korva::gui
