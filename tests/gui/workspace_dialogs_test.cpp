// The layout dialog and the own file dialog open on the real widgets from their templates.
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "korva/directories.h"
#include "korva/files.h"
#include "korva/gui/qt_dialog.h"
#include "korva/gui/qt_user_interface.h"
#include "korva/presentation/layout_dialog.h"
#include "korva/series/file_dialog.h"
#include "korva/test_support.h"

using namespace korva;

namespace {

// Runs `look` on the modal dialog once it is shown.
void whenShown(std::function<void(gui::QtDialog&)> look) {
  // The zero timer fires only once an event loop runs, which here is the loop of the modal dialog.
  // So whenShown must be called before the function that opens the dialog, as that one blocks
  // until the dialog closes. What `look` captures by reference has to live until then.
  QTimer::singleShot(0, [look] {
    auto* d = dynamic_cast<gui::QtDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    look(*d);
  });
}

void click(gui::QtDialog& d, int id) {
  auto* b = qobject_cast<QAbstractButton*>(d.widget(id));
  ASSERT_NE(b, nullptr) << id;
  b->click();
}

int darkPixels(const QImage& image) {
  int n = 0;
  // A pixel counts as dark when its grey value is below 64; the comparison adds 0 or 1 to the sum.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 64;
  return n;
}

}  // namespace

TEST(WorkspaceDialogs, LayoutDialogShowsTwelvePicturesAndTakesTheChoice) {
  gui::QtUserInterface ui(dataDirectory());
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  int drawnPictures = 0;
  bool presetChecked = false;
  whenShown([&](gui::QtDialog& d) {
    // Radio buttons count from 0 and layouts from 1, so the layout 3 passed to runLayoutDialog is
    // the button at offset 2. The state is read before the click below changes it.
    presetChecked = d.isChecked(presentation::LayoutFirstRadioId + 2);
    for (int i = 0; i < 12; ++i) {
      QWidget* picture = d.widget(presentation::LayoutFirstPictureId + i);
      // A picture that was found but left blank has no dark pixel and is not counted, so a total
      // of 12 means that each one was really drawn.
      if (picture && darkPixels(picture->grab().toImage()) > 0) ++drawnPictures;
    }
    // Offset 5 is layout 6, which the choice must report after OK.
    click(d, presentation::LayoutFirstRadioId + 5);
    click(d, IdOk);
  });
  const auto choice = presentation::runLayoutDialog(ui, language, 3, {u"Mine"});
  EXPECT_TRUE(presetChecked);
  EXPECT_EQ(drawnPictures, 12);
  EXPECT_TRUE(choice.chosen);
  EXPECT_EQ(choice.standard, 6);
}

TEST(WorkspaceDialogs, ClickingALayoutPictureChoosesThatLayout) {
  gui::QtUserInterface ui(dataDirectory());
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  whenShown([&](gui::QtDialog& d) {
    QWidget* picture = d.widget(presentation::LayoutFirstPictureId + 8);
    ASSERT_NE(picture, nullptr);
    // Only the picture is clicked, no radio button, so the result 8 + 1 = 9 can only come from the
    // picture.
    QTest::mouseClick(picture, Qt::LeftButton);
    click(d, IdOk);
  });
  const auto choice = presentation::runLayoutDialog(ui, language, 3, {});
  EXPECT_TRUE(choice.chosen);
  EXPECT_EQ(choice.standard, 9);
}

TEST(WorkspaceDialogs, OwnFileDialogListsTheDataDirectory) {
  test::TempDir dir;
  // The content does not matter for the listing; a file of one byte with the right extension is
  // enough.
  ASSERT_TRUE(atomicReplace(dir / "a.mwf", std::vector<std::uint8_t>{0}));
  std::filesystem::create_directory(dir / "sub");
  gui::QtUserInterface ui(dataDirectory());
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  lang::MessageFile messages;
  series::FileSelection files;
  files.dataDir = dir.path();
  series::FileChoiceEnv env{ui, language, messages, files, {}, dir.path()};
  QStringList items;
  QString caption;
  whenShown([&](gui::QtDialog& d) {
    caption = d.windowTitle();
    auto* list = qobject_cast<QListWidget*>(d.widget(series::SelectFileListId));
    ASSERT_NE(list, nullptr);
    // The texts are copied while the dialog is still open and compared once selectFile has
    // returned.
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    click(d, IdCancel);
  });
  // Cancel gives -1. The letter 'M' selects the data files, as the caption with *.MWF confirms.
  EXPECT_EQ(series::selectFile(env, 'M'), -1);
  EXPECT_EQ(caption, "Data file (*.MWF)");
  // The entries come in the order file, parent directory, subdirectory, then the bracketed
  // "[-/-]". Further entries may follow, so only a minimum is asked for.
  ASSERT_GE(items.size(), 4);
  EXPECT_EQ(items[0], "a.mwf");
  EXPECT_EQ(items[1], "[..]");
  EXPECT_EQ(items[2], "[sub]");
  EXPECT_EQ(items[3], "[-/-]");
}
