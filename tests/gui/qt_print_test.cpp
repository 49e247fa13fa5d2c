/*
 * Exercises output that leaves the program through Qt: PDF print jobs, the clipboard and pixel
 * copies of a view widget. A PDF job goes through newPage(), drawing and finish(), and is judged
 * by what then lies in the directory. The clipboard and widget tests compare 0xAARRGGBB pixels.
 */
#include "korva/gui/qt_print.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "korva/files.h"
#include "korva/gui/qt_user_interface.h"
#include "korva/gui/view_widget.h"
#include "korva/test_support.h"

using namespace korva;

namespace {

// Counts page objects by searching the raw bytes for "/Type /Page" with a newline behind it; the
// newline keeps the "/Type /Pages" node of the page tree out of the count. Gives -1 when the file
// cannot be read, which differs from 0 for a file without pages.
int pdfPages(const std::filesystem::path& path) {
  const auto bytes = readFile(path);
  if (!bytes) return -1;
  const std::string text(bytes->begin(), bytes->end());
  int pages = 0;
  for (std::size_t at = text.find("/Type /Page\n"); at != std::string::npos; at = text.find("/Type /Page\n", at + 1))
    ++pages;
  return pages;
}

TEST(QtPrint, PdfJobAppearsWholeUnderItsNameAtTheEnd) {
  test::TempDir dir;
  const auto path = dir / "out.pdf";
  auto doc = gui::pdfDocument(path, u"KORVAmonDoc");
  for (int page = 0; page < 2; ++page) {
    Canvas* canvas = doc->newPage();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->isPrinter());
    EXPECT_GT(canvas->deviceSize().cx, canvas->deviceSize().cy);  // A4 landscape
    canvas->rectangle({100, 100, 1000, 800});
    EXPECT_FALSE(std::filesystem::exists(path));  // only the temporary file so far
  }
  ASSERT_TRUE(doc->finish());
  doc.reset();
  EXPECT_EQ(pdfPages(path), 2);
  // A single directory entry, the PDF itself, means that the temporary file is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(QtPrint, PdfIntoAMissingDirectoryFails) {
  test::TempDir dir;
  auto doc = gui::pdfDocument(dir / "missing" / "out.pdf", u"KORVAmonDoc");
  EXPECT_EQ(doc->newPage(), nullptr);
  EXPECT_FALSE(doc->finish());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(QtClipboard, PictureAndTextOffscreen) {
  gui::QtUserInterface ui({});
  Image image{3, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u}};
  ASSERT_TRUE(ui.setClipboardImage(image));
  const QImage back = QGuiApplication::clipboard()->image();
  ASSERT_EQ(back.size(), QSize(3, 2));
  EXPECT_EQ(back.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(back.pixel(2, 1), 0xFF808080u);
  EXPECT_FALSE(ui.clipboardText());  // a picture is no text
  QGuiApplication::clipboard()->setText(QStringLiteral("a\tb"));
  EXPECT_EQ(ui.clipboardText(), std::u16string(u"a\tb"));
}

TEST(ViewWidget, CopiesThePixelsOfAnArea) {
  struct Red final : View {
    void paint(Canvas& canvas, const Rect&) override { canvas.fillRect({10, 10, 30, 20}, {255, 0, 0}); }
  } view;
  gui::ViewWidget widget;
  widget.setView(&view);
  widget.resize(100, 80);
  const auto copy = widget.copyPixels({5, 5, 35, 25});
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->width, 30);
  EXPECT_EQ(copy->height, 20);
  // The copy starts at widget (5, 5) and is 30 pixels wide, so row 10, column 10 is index 310 and
  // lies in the red area; index 0 is widget (5, 5), outside it.
  EXPECT_EQ(copy->pixels[static_cast<std::size_t>(10 * 30 + 10)], 0xFFFF0000u);  // (15, 15) of the widget
  EXPECT_NE(copy->pixels[0], 0xFFFF0000u);
  EXPECT_FALSE(widget.copyPixels({200, 200, 300, 300}));  // outside the widget
}

}  // namespace
