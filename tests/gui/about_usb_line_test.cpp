// The About dialog with the USB library's line as the program shows it: the line fits in every
// language. With KORVAMON_SCREENSHOT_DIR set the dialogs are also saved as pictures to look at.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "korva/app/about_dialog.h"
#include "korva/debug_log.h"
#include "korva/gui/qt_dialog.h"
#include "korva/lang/language.h"
#include "korva/text.h"
#include "korva/usb.h"

using namespace korva;

namespace {

// Holds references to the language and the template, so both must outlive it; the test below keeps
// them in the same loop pass. The line is its own copy.
struct AboutTexts : DialogProcedure {
  const lang::Language& language;
  const DialogTemplate& templ;
  std::u16string usbLine;
  AboutTexts(const lang::Language& l, const DialogTemplate& t, std::u16string line)
      : language(l), templ(t), usbLine(std::move(line)) {}
  void onInit(DialogContext& ctx) override {
    // Must come before the two setText() calls: a template text written afterwards to one of these
    // controls would replace the product name or the library line.
    lang::applyDialogTexts(ctx, language, templ);
    ctx.setText(app::AboutProduct, u"KORVAmon");
    ctx.setText(app::AboutUsbDriver, usbLine);
  }
};

}  // namespace

TEST(AboutDialog, UsbLibraryLineFitsInEveryLanguage) {
  const std::string version = makeSystemUsbBus()->versionText();
  // Stops the test if the bus gives no library name, since the line measured below would then not
  // be the one meant.
  ASSERT_NE(version.find("libusb "), std::string::npos) << version;
  const std::u16string line = u"(" + fromUtf8(version) + u")";
  const DialogTemplate t = app::aboutDialogTemplate();
  const char* dir = std::getenv("KORVAMON_SCREENSHOT_DIR");
  for (int language : {lang::German, lang::English, lang::French, lang::Italian, lang::Russian}) {
    lang::Language lang;
    MemoryDebugLog log;
    lang.switchTo(language, nullptr, log);
    AboutTexts procedure(lang, t, line);
    gui::QtDialog d(t, procedure);
    ASSERT_TRUE(d.start());
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    auto* label = qobject_cast<QLabel*>(d.widget(app::AboutUsbDriver));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdU16String(), line);
    // The size hint is the width the text needs: a line needing 210 pixels in a label 200 wide
    // fails.
    EXPECT_LE(label->sizeHint().width(), label->width()) << "language " << language;
    // The label's geometry counts from the dialog's top left corner, as rect() does, so the two
    // can be compared directly.
    EXPECT_TRUE(d.rect().contains(label->geometry())) << "language " << language;
    if (dir) d.grab().save(QString::fromStdString(std::string(dir) + "/about-" + std::to_string(language) + ".png"));
  }
}
