/*
 * Gives the program its message boxes, file and print dialogs, help window, cursors and clipboard
 * through Qt widgets. The dialogs run their own event loop until answered, so the call itself
 * returns the answer. keepPainting serves long operations the opposite way: it lets repaints
 * through but holds back timers, posted commands and user input. The override cursor set by
 * setCursor is shared state, which messageBox covers while it waits. The help window and the kept
 * printer outlive the call that creates them.
 */
#include "korva/gui/qt_user_interface.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPrintDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QTextBrowser>
#include <QUrl>

#include "korva/gui/qt_canvas.h"
#include "korva/gui/qt_dialog.h"
#include "korva/gui/qt_print.h"
#include "korva/gui/view_widget.h"

namespace korva::gui {

namespace {

// An arrow with two small opposed arrows beside it: busy talking to the instrument.
QCursor linkCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QPolygon arrow({{0, 0}, {0, 15}, {4, 11}, {7, 17}, {9, 16}, {6, 10}, {11, 10}});
  p.setPen(Qt::white);
  p.setBrush(Qt::black);
  p.drawPolygon(arrow);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(14, 20, 26, 20);
  p.drawLine(22, 16, 26, 20);
  p.drawLine(14, 26, 26, 26);
  p.drawLine(14, 26, 18, 30);
  return QCursor(pixmap, 0, 0);
}


// Without a window to be modal to, a dialog blocks the whole program.
void makeModal(QDialog& dialog) {
  if (dialog.parentWidget()) dialog.setWindowModality(Qt::WindowModal);
}

// An arrow pointing `eighths` × 45° clockwise from north, for the scroll directions.
QCursor arrowCursor(int eighths) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The origin moves to the middle so that the arrow turns about the hot spot at (16, 16). With
  // eighths = 2 it rotates by 90° and points east.
  p.translate(16, 16);
  p.rotate(45.0 * eighths);
  const QPolygonF arrow({{0, -14}, {9, -3}, {3, -3}, {3, 12}, {-3, 12}, {-3, -3}, {-9, -3}});
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(Qt::black);
  p.drawPolygon(arrow);
  p.end();
  return QCursor(pixmap, 16, 16);
}


QString filterText(const FileFilter& f) {
  QStringList patterns;
  for (const auto& p : f.patterns) patterns << toQString(p);
  QString label = toQString(f.label);
  // The label usually names its patterns already: "Measurement files (*.MWF)".
  if (label.contains('(')) label = label.left(label.indexOf('(')).trimmed();
  // Qt reads the patterns from between the brackets, separated by spaces, so they come from
  // f.patterns and not from the label. A label "Data (*.A)" with the patterns *.A and *.B gives
  // "Data (*.A *.B)".
  return QStringLiteral("%1 (%2)").arg(label, patterns.join(' '));
}

}  // namespace

QCursor cursorFor(CursorShape shape) {
  switch (shape) {
    case CursorShape::Arrow: return QCursor(Qt::ArrowCursor);
    case CursorShape::Wait: return QCursor(Qt::WaitCursor);
    case CursorShape::Link: return linkCursor();
    case CursorShape::Cross: return QCursor(Qt::CrossCursor);
    case CursorShape::SizeWE: return QCursor(Qt::SizeHorCursor);
    case CursorShape::SizeNS: return QCursor(Qt::SizeVerCursor);
    case CursorShape::SizeAll: return QCursor(Qt::SizeAllCursor);
    case CursorShape::Hand: return QCursor(Qt::PointingHandCursor);
    case CursorShape::Hidden: return QCursor(Qt::BlankCursor);
    case CursorShape::Text: return QCursor(Qt::IBeamCursor);
    case CursorShape::MoveX: return QCursor(Qt::SplitHCursor);
    case CursorShape::ScrollN: return arrowCursor(0);
    case CursorShape::ScrollNE: return arrowCursor(1);
    case CursorShape::ScrollE: return arrowCursor(2);
    case CursorShape::ScrollSE: return arrowCursor(3);
    case CursorShape::ScrollS: return arrowCursor(4);
    case CursorShape::ScrollSW: return arrowCursor(5);
    case CursorShape::ScrollW: return arrowCursor(6);
    case CursorShape::ScrollNW: return arrowCursor(7);
  }
  return QCursor(Qt::ArrowCursor);
}

// Builds the path without checking that the page exists. Language 2 with context 15 gives
// help/fr/15.html under dataDir; context 0 means the index page.
std::filesystem::path helpPage(const std::filesystem::path& dataDir, int language, int context) {
  static constexpr const char* kFolders[] = {"de", "en", "fr", "it", "ru"};
  // The bound 5 is the length of kFolders; an index outside it falls back to English.
  const char* folder = language >= 0 && language < 5 ? kFolders[language] : "en";
  const std::filesystem::path dir = dataDir / "help" / folder;
  return context == 0 ? dir / "index.html" : dir / (std::to_string(context) + ".html");
}

// The help window has no parent that would delete it. If the user has closed it, help_ is null and
// delete does nothing.
QtUserInterface::~QtUserInterface() { delete help_.data(); }

QWidget* QtUserInterface::dialogParent() const {
  // Modal to the window it came from only, so that the help window, which has no parent,
  // stays usable beside a dialog; a dialog never belongs to the help window itself.
  QWidget* active = QApplication::activeWindow();
  if (active && active != help_) return active;
  // With no active window, or only the help window active, the first visible main window without a
  // parent serves.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != help_ && w->isVisible() && !w->parentWidget() && w->isWindow() && w->inherits("QMainWindow")) return w;
  return nullptr;
}

int QtUserInterface::messageBox(std::u16string_view text, std::u16string_view caption, MessageButtons buttons,
                                MessageIcon icon, int) {
  QMessageBox box(dialogParent());
  makeModal(box);
  box.setText(toQString(text));
  box.setWindowTitle(caption.empty() ? QStringLiteral("KORVAmon") : toQString(caption));
  switch (icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  QMessageBox::StandardButtons standard;
  // YesNo leaves this at NoButton, and Qt then picks the No button for Escape itself.
  QMessageBox::StandardButton escape = QMessageBox::NoButton;
  switch (buttons) {
    case MessageButtons::Ok: standard = QMessageBox::Ok; escape = QMessageBox::Ok; break;
    case MessageButtons::OkCancel: standard = QMessageBox::Ok | QMessageBox::Cancel; escape = QMessageBox::Cancel; break;
    case MessageButtons::YesNo: standard = QMessageBox::Yes | QMessageBox::No; break;
    case MessageButtons::YesNoCancel:
      standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case MessageButtons::RetryCancel: standard = QMessageBox::Retry | QMessageBox::Cancel; escape = QMessageBox::Cancel; break;
  }
  box.setStandardButtons(standard);
  if (escape != QMessageBox::NoButton) box.setEscapeButton(escape);
  // A busy cursor must not hide that the program waits for an answer.
  const bool restore = overridden_;
  // Override cursors stack, so the arrow goes on top and restoring it brings the busy cursor back.
  if (restore) QApplication::setOverrideCursor(Qt::ArrowCursor);
  const int answer = box.exec();
  if (restore) QApplication::restoreOverrideCursor();
  switch (answer) {
    case QMessageBox::Ok: return IdOk;
    case QMessageBox::Yes: return IdYes;
    case QMessageBox::No: return IdNo;
    case QMessageBox::Retry: return IdRetry;
    // Cancel ends here, as does an answer without a case. YesNo has no cancel button, so its
    // caller gets IdNo instead of an id it did not offer.
    default: return buttons == MessageButtons::YesNo ? IdNo : IdCancel;
  }
}

void QtUserInterface::beep() { QApplication::beep(); }

namespace {

// Filters the events of the whole application while keepPainting runs; returning true stops an
// event from reaching its receiver. A timer tick stopped here is lost, while a command is queued
// again. Other events, repaints among them, pass.
class HoldBackFilter final : public QObject {
 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // A window's own timer is its repaint request.
    if (event->type() == QEvent::Timer) return !receiver->isWindowType();
    if (event->type() == PostedCommandEvent::eventType()) {
      // Qt deletes the event it is delivering, so a new one carries the command. It is delivered
      // after the filter is gone, not in the middle of the operation that called keepPainting.
      QCoreApplication::postEvent(receiver, new PostedCommandEvent(static_cast<PostedCommandEvent*>(event)->command));
      return true;
    }
    return false;
  }
};

}  // namespace

// Meant to be called often during a long operation. The first call paints at once, as the clock is
// not yet valid; after that a call 39 ms later returns and one 40 ms later paints. painting_ turns
// away calls made from inside processEvents, which would otherwise nest.
void QtUserInterface::keepPainting() {
  // The link polls every millisecond; a frame every 40 ms is plenty.
  if (painting_ || (sincePaint_.isValid() && sincePaint_.elapsed() < 40)) return;
  painting_ = true;
  sincePaint_.start();
  HoldBackFilter filter;
  QCoreApplication::instance()->installEventFilter(&filter);
  // User input stays queued until the normal event loop runs, so no click or key can start
  // something new in the meantime.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QCoreApplication::instance()->removeEventFilter(&filter);
  painting_ = false;
}

void QtUserInterface::setCursor(CursorShape shape) {
  // Taking the old override off first keeps at most one of setCursor's own on Qt's stack. Wait,
  // then Link, then Arrow pushes one, replaces it and finally removes it, and the widgets show
  // their own cursors again.
  if (overridden_) QApplication::restoreOverrideCursor();
  overridden_ = shape != CursorShape::Arrow;
  if (overridden_) QApplication::setOverrideCursor(cursorFor(shape));
}

int QtUserInterface::runDialog(const DialogTemplate& templ, DialogProcedure& procedure) {
  QtDialog dialog(templ, procedure, dialogParent());
  makeModal(dialog);
  return dialog.run();
}

namespace {

// The chosen files; empty when cancelled.
std::vector<std::filesystem::path> runFileDialog(QWidget* parent, const FileRequest& request, QFileDialog::FileMode openMode) {
  QFileDialog dialog(parent, toQString(request.title));
  makeModal(dialog);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A file to be saved need not exist yet, so saving ignores openMode.
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : openMode);
  QStringList filters;
  for (const auto& f : request.filters) filters << filterText(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.directory.empty()) dialog.setDirectory(QString::fromStdString(request.directory.string()));
  if (!request.fileName.empty()) dialog.selectFile(toQString(request.fileName));
  // Qt appends the suffix only when the typed name has none.
  if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(toQString(request.defaultSuffix));
  std::vector<std::filesystem::path> chosen;
  if (dialog.exec() != QDialog::Accepted) return chosen;
  for (const QString& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
  return chosen;
}

}  // namespace

std::optional<std::filesystem::path> QtUserInterface::chooseFile(const FileRequest& request) {
  auto chosen = runFileDialog(dialogParent(), request, QFileDialog::ExistingFile);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

std::vector<std::filesystem::path> QtUserInterface::chooseFiles(const FileRequest& request) {
  return runFileDialog(dialogParent(), request, QFileDialog::ExistingFiles);
}

void QtUserInterface::showHelp(int language, int context) {
  std::filesystem::path page = helpPage(dataDir_, language, context);
  // A context without a page of its own opens the index in the same language.
  if (!std::filesystem::exists(page)) page = helpPage(dataDir_, language, 0);
  // One window serves repeated requests. Closing it deletes it and clears help_, so the next
  // request builds a new one.
  if (!help_) {
    help_ = new QTextBrowser;
    help_->setAttribute(Qt::WA_DeleteOnClose);
    // An open help window must not keep the program running once the main window is closed.
    help_->setAttribute(Qt::WA_QuitOnClose, false);
    help_->setOpenExternalLinks(true);
    help_->resize(720, 560);
    help_->setWindowTitle(QStringLiteral("KORVAmon"));
    // The title follows the page, also when a link leads to another one.
    QObject::connect(help_, &QTextBrowser::sourceChanged, help_, [browser = help_.data()] {
      if (!browser->documentTitle().isEmpty()) browser->setWindowTitle(browser->documentTitle());
    });
  }
  if (std::filesystem::exists(page)) {
    help_->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  } else {
    // Reached when the index is missing too; the text names the path that was looked for.
    help_->setPlainText(QStringLiteral("No help page: %1").arg(QString::fromStdString(page.string())));
  }
  help_->show();
  help_->raise();
  help_->activateWindow();
}

// The kept printer remembers what the user chose in the dialog for the next job with that setup,
// while any other setup starts from preparePrinter's defaults. Cancelling returns null.
std::unique_ptr<PrintDocument> QtUserInterface::startPrint(PrintSetup setup, std::u16string_view jobName) {
  std::unique_ptr<QPrinter> fresh;
  QPrinter* printer = nullptr;
  if (setup == PrintSetup::Kept) {
    if (!keptPrinter_) {
      keptPrinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
      preparePrinter(*keptPrinter_);
    }
    printer = keptPrinter_.get();
  } else {
    fresh = std::make_unique<QPrinter>(QPrinter::HighResolution);
    preparePrinter(*fresh);
    printer = fresh.get();
  }
  QPrintDialog dialog(printer, QApplication::activeWindow());
  // Every job is one picture or one list: no selection and no page range to choose.
  dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  // The fresh printer moves into the document, which then owns it. The kept one is only referred
  // to, so this object must outlive the document returned below.
  if (fresh) return printerDocument(std::move(fresh), jobName);
  return std::make_unique<QtPrintDocument>(*printer, jobName);
}

// Expects width × height packed 32-bit pixels in 0xAARRGGBB order, the layout of Format_ARGB32.
// Each row is copied to its own scan line: at width 100, row 3 starts at pixel 300. An empty
// picture leaves the clipboard as it was.
bool QtUserInterface::setClipboardImage(const Image& image) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard || image.width <= 0 || image.height <= 0) return false;
  QImage picture(image.width, image.height, QImage::Format_ARGB32);
  for (int y = 0; y < image.height; ++y)
    std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * image.width, image.width,
                reinterpret_cast<std::uint32_t*>(picture.scanLine(y)));
  clipboard->setImage(picture);
  return true;
}

// Null means the clipboard offers no text, which differs from an empty string.
std::optional<std::u16string> QtUserInterface::clipboardText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdU16String();
}

}  // namespace korva::gui
