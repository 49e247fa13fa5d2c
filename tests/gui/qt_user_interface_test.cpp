/*
 * Drives the Qt user interface through real windows: message boxes, help, a template dialog,
 * cursors, repainting during a wait, and file dialogs. A modal call blocks in its own event loop,
 * so a test first queues a zero-delay timer and then makes the call; the timer's handler runs
 * inside that loop, finds the active modal widget and answers it. Each blocking call needs its own
 * handler queued beforehand, or nothing would close the dialog.
 */
#include "korva/gui/qt_user_interface.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

#include "korva/gui/qt_dialog.h"
#include "korva/gui/view_widget.h"
#include "korva/lang/language.h"
#include "korva/test_support.h"

using namespace korva;
using korva::gui::QtUserInterface;

namespace {

// Presses `button` (or Escape when NoButton) in the message box as soon as it shows.
void answerNextBox(QMessageBox::StandardButton button) {
  // The timer fires in the event loop that the message box runs, when the box is already the
  // active modal widget. Call this before messageBox(), once for each box.
  QTimer::singleShot(0, [button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    if (button == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Escape);
    else box->button(button)->click();
  });
}

}  // namespace

TEST(QtUserInterface, MessageBoxButtonsAndAnswers) {
  struct Case {
    MessageButtons buttons;
    QMessageBox::StandardButton press;  // NoButton: Escape
    int expected;
  };
  // Escape takes the box's way out: IdOk where Ok is the single button, IdCancel where a Cancel
  // button exists.
  const Case cases[] = {
      {MessageButtons::Ok, QMessageBox::Ok, IdOk},
      {MessageButtons::Ok, QMessageBox::NoButton, IdOk},
      {MessageButtons::OkCancel, QMessageBox::Cancel, IdCancel},
      {MessageButtons::YesNo, QMessageBox::Yes, IdYes},
      {MessageButtons::YesNo, QMessageBox::No, IdNo},
      {MessageButtons::YesNoCancel, QMessageBox::NoButton, IdCancel},
      {MessageButtons::RetryCancel, QMessageBox::Retry, IdRetry},
  };
  QtUserInterface ui({});
  for (const auto& c : cases) {
    answerNextBox(c.press);
    EXPECT_EQ(ui.messageBox(u"Save options?", u"KORVAmon", c.buttons, MessageIcon::Question), c.expected)
        << static_cast<int>(c.buttons) << " " << c.press;
  }
}

TEST(QtUserInterface, HelpWindowShowsThePageOfLanguageAndContext) {
  test::TempDir data;
  std::filesystem::create_directories(data / "help/en");
  std::filesystem::create_directories(data / "help/de");
  std::ofstream(data / "help/en/index.html") << "<html><title>Contents</title><body>contents</body></html>";
  std::ofstream(data / "help/en/200.html") << "<html><title>Instruments</title><body>instruments</body></html>";
  std::ofstream(data / "help/de/index.html") << "<html><title>Inhalt</title><body>Inhalt</body></html>";

  // Language 4 and context 750 give the ru page although no such file was created above, so a path
  // is returned even for a missing page. Context 0 stands for index.html.
  EXPECT_EQ(gui::helpPage(data.path(), 4, 750), data / "help/ru/750.html");
  EXPECT_EQ(gui::helpPage(data.path(), 9, 0), data / "help/en/index.html") << "an unknown language reads English";

  QtUserInterface ui(data.path());
  ui.showHelp(1, 200);
  ASSERT_NE(ui.helpWindow(), nullptr);
  EXPECT_TRUE(ui.helpWindow()->isVisible());
  // With WA_QuitOnClose set, a help window left open would keep Qt from quitting when the main
  // window closes.
  EXPECT_FALSE(ui.helpWindow()->testAttribute(Qt::WA_QuitOnClose)) << "closing the main window ends the program";
  EXPECT_TRUE(ui.helpWindow()->source().toLocalFile().endsWith("help/en/200.html"));
  EXPECT_TRUE(ui.helpWindow()->toPlainText().contains("instruments"));
  EXPECT_EQ(ui.helpWindow()->windowTitle(), "Instruments");

  ui.showHelp(0, 300);  // no page for the context: the contents of that language
  EXPECT_TRUE(ui.helpWindow()->source().toLocalFile().endsWith("help/de/index.html"));
  EXPECT_EQ(ui.helpWindow()->windowTitle(), "Inhalt");

  ui.showHelp(2, 0);  // no French pages at all: says so instead of showing nothing
  EXPECT_TRUE(ui.helpWindow()->toPlainText().contains("fr/index.html"));
}

// A help window opened from a dialog's Help button is not blocked by that dialog: its links
// work while the dialog is open.
TEST(QtUserInterface, HelpWindowStaysUsableBesideADialog) {
  test::TempDir data;
  std::filesystem::create_directories(data / "help/en");
  std::ofstream(data / "help/en/index.html") << "<html><body><p><a href=\"200.html\">Instruments</a></p></body></html>";
  std::ofstream(data / "help/en/200.html") << "<html><title>Instruments</title><body>instruments</body></html>";
  QMainWindow main;
  main.show();
  QApplication::setActiveWindow(&main);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QtUserInterface ui(data.path());

  // Does the whole check from inside the dialog: on Help it opens the contents page, clicks the
  // link there and notes which page the help window shows, all while runDialog() is still running.
  // The page has to be noted before ctx.end(), since afterwards the dialog no longer blocks
  // anything and the click would prove nothing.
  struct HelpButton : DialogProcedure {
    QtUserInterface& ui;
    QString pageAfterClick;
    explicit HelpButton(QtUserInterface& u) : ui(u) {}
    void onCommand(DialogContext& ctx, int control, Notify) override {
      if (control != IdHelp) return;
      ui.showHelp(lang::English, 0);
      QTextBrowser* help = ui.helpWindow();
      // The link's position comes from the laid-out text of the shown window, so the click waits
      // until the window is exposed.
      QTest::qWaitForWindowExposed(help);
      // The link's place on the screen, clicked as a user would.
      QTextCursor link(help->document());
      // Goes through the fragments of each text block to find the anchor. Adding 1 puts the cursor
      // behind the link's first character, so the click lands on its text and not on its left
      // edge. The page has one link, so the loops need no early exit.
      for (QTextBlock b = help->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
          if (it.fragment().charFormat().isAnchor()) link.setPosition(it.fragment().position() + 1);
      // Through the window system, where a modal dialog blocks the windows it is modal to.
      const QPoint at = help->viewport()->mapTo(help, help->cursorRect(link).center());
      QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, at);
      pageAfterClick = help->source().fileName();
      ctx.end(IdOk);
    }
  } procedure(ui);
  DialogTemplate templ{.id = 300, .caption = u"Dialog", .size = {100, 40}};
  templ.controls = {{.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = {10, 10, 60, 24}}};
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<gui::QtDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    static_cast<QPushButton*>(dialog->widget(IdHelp))->click();
  });
  EXPECT_EQ(ui.runDialog(templ, procedure), IdOk);
  EXPECT_EQ(procedure.pageAfterClick.toStdString(), "200.html");
}

TEST(QtUserInterface, BusyCursorsOverrideUntilTheArrowReturns) {
  QtUserInterface ui({});
  ui.setCursor(CursorShape::Link);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  // BitmapCursor shows that the Link shape is drawn from a picture and is not one of Qt's stock
  // cursors.
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BitmapCursor);
  ui.setCursor(CursorShape::Wait);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Qt keeps override cursors on a stack. Link and Wait were both set, so a null cursor after one
  // Arrow shows that Wait did not leave Link lying underneath.
  ui.setCursor(CursorShape::Arrow);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one override at a time, all taken back";
}

// While the core waits on the instrument link, the windows repaint, but no timer and no
// posted command runs in the middle of it; both come once the wait is over.
TEST(QtUserInterface, KeepPaintingRepaintsAndHoldsTimersAndCommandsBack) {
  struct Counting : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
  } widget;
  widget.resize(80, 60);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QtUserInterface ui({});
  gui::ViewWidget view;
  std::vector<int> commands;
  view.onPostedCommand = [&](int command) { commands.push_back(command); };
  bool timerFired = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] { timerFired = true; });
  // The timer and the posted command are both due before keepPainting() is called, so they would
  // run in it if it handled all kinds of events.
  timer.start(0);
  view.postCommand(57601);
  int before = widget.paints;
  // update() merely schedules a repaint; the count rises only when keepPainting() delivers it.
  widget.update();
  ui.keepPainting();
  EXPECT_GT(widget.paints, before);
  EXPECT_FALSE(timerFired);
  EXPECT_TRUE(commands.empty());
  // A second call within the same frame does nothing at all.
  widget.update();
  before = widget.paints;
  // The update() above is still pending, so an unchanged count shows that this call delivered no
  // paint event.
  ui.keepPainting();
  EXPECT_EQ(widget.paints, before);

  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(timerFired);
  EXPECT_EQ(commands, std::vector<int>{57601});
}

TEST(QtUserInterface, FileDialogsOfferTheFiltersAndGiveThePath) {
  test::TempDir dir;
  std::ofstream(dir / "a.MWF") << "x";
  QtUserInterface ui({});
  FileRequest open{.title = u"Select file",
                   .directory = dir.path(),
                   .fileName = u"a.MWF",
                   .filters = {{u"Measurement files (*.MWF)", {u"*.MWF", u"*.mwf"}}, {u"All files", {u"*"}}},
                   .defaultSuffix = u"MWF"};
  QStringList filters;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    filters = d->nameFilters();
    EXPECT_EQ(d->windowTitle(), "Select file");
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
    // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
    // base class. It is virtual, so QFileDialog's own version still runs and takes up the file
    // name.
    static_cast<QDialog*>(d)->accept();  // as the Open or Save button does
  });
  auto chosen = ui.chooseFile(open);
  // The patterns take the place of the brackets in a label: "Measurement files (*.MWF)" with *.MWF
  // and *.mwf becomes "Measurement files (*.MWF *.mwf)", and "All files" gains "(*)".
  EXPECT_EQ(filters, QStringList({"Measurement files (*.MWF *.mwf)", "All files (*)"}));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir / "a.MWF");

  // A save dialog proposes its name and adds the suffix; cancelling gives nothing.
  FileRequest save = open;
  save.save = true;
  save.fileName = u"new";
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    static_cast<QDialog*>(d)->accept();  // as the Open or Save button does
  });
  chosen = ui.chooseFile(save);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir / "new.MWF");
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(ui.chooseFile(open).has_value());
}

TEST(QtUserInterface, MultipleChoiceGivesEveryChosenPath) {
  test::TempDir dir;
  std::ofstream(dir / "a.MWF") << "x";
  std::ofstream(dir / "b c.MWF") << "x";
  QtUserInterface ui({});
  const FileRequest open{.directory = dir.path(), .filters = {{u"Measurement files (*.MWF)", {u"*.MWF"}}}};
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The quotes let the dialog tell the blank inside "b c.MWF" from the one that separates two
    // names.
    name->setText("\"a.MWF\" \"b c.MWF\"");  // as typed or selected in the list
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(ui.chooseFiles(open), (std::vector<std::filesystem::path>{dir / "a.MWF", dir / "b c.MWF"}));
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_TRUE(ui.chooseFiles(open).empty());
}
