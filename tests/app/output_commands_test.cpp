/*
 * Runs the save and print commands through the frame, with the dialogs, file names and print
 * target supplied by the scripted user interface. The save tests look at which files appear in the
 * data directory, which format the next dialog offers and which graphs are refused. The print test
 * draws onto a recording canvas and compares the texts found there with the expected footer.
 */
#include "korva/app/output_commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame_fixture.h"
#include "korva/output/graph_files.h"

namespace korva::app {
namespace {

using Kind = DialogAction::Kind;

struct Frame : test_frame::FrameFixture {
  // A time graph of one curve with three records in the active window.
  presentation::GraphWindow& graph() {
    auto& w = ctx.workspace.windows[0];
    w.kind = presentation::WindowKind::Graph;
    auto& g = w.graph;
    g.xLetter = u't';
    g.curveCount = 1;
    g.curves[0].letter = u'p';
    g.curves[0].number = 1;
    g.main.curves = 1;
    // Each record is its x value followed by one value per curve, here (0, 1), (1, 2) and (2, 3).
    // A different curve count would need a different number of values.
    g.main.values = {0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f};
    g.scales[0][0].x = {0.0f, 10.0f, 1.0f, 0, 10, 1};
    return g;
  }
};

TEST(SaveCommand, KeepsTheFormatChoiceAndRefusesGraphsOfOtherAxes) {
  Frame f;
  f.graph();
  f.ctx.files.dataDir = f.data.path();
  f.ui.queueDialog(output::SaveGraphDialogId, {{Kind::Check, output::SaveGraphTxtId, {}, 0}, {Kind::Press, IdOk, {}, 0}});
  // The name has no extension, so the command adds ".TXT"; "second.txt" below already has one and
  // is kept as typed.
  f.ui.queueFile(f.data / "first");
  ASSERT_TRUE(f.frame.onCommand(CmdSaveWindow));
  EXPECT_TRUE(std::filesystem::exists(f.data / "first.TXT"));

  // The next dialog opens with TXT checked: OK alone keeps it.
  bool txtPreset = false;
  // Looks at the dialog as it opens; the script that follows presses only OK, so the state seen
  // here is the remembered choice.
  f.ui.onDialog = [&](const DialogTemplate& t, ScriptedDialog& d) {
    if (t.id == output::SaveGraphDialogId) txtPreset = d.isChecked(output::SaveGraphTxtId);
  };
  f.ui.queueDialog(output::SaveGraphDialogId, {{Kind::Press, IdOk, {}, 0}});
  f.ui.queueFile(f.data / "second.txt");
  ASSERT_TRUE(f.frame.onCommand(CmdSaveWindow));
  EXPECT_TRUE(txtPreset);
  EXPECT_TRUE(std::filesystem::exists(f.data / "second.txt"));

  // With 'p' instead of 't' on the x axis this is no longer a time graph. No script is queued
  // because the command has to refuse with its message before asking anything.
  f.ctx.workspace.windows[0].graph.xLetter = u'p';
  ASSERT_TRUE(f.frame.onCommand(CmdSaveWindow));
  EXPECT_TRUE(f.ui.hasMessage(output::kCodeNotTimeGraph));
  EXPECT_TRUE(f.ui.failures.empty());
}

TEST(SaveCommand, MeasurementFileInTheDataDirectory) {
  Frame f;
  f.graph();
  f.ctx.files.dataDir = f.data.path();
  f.ui.queueDialog(output::SaveGraphDialogId, {{Kind::Check, output::SaveGraphMwfId, {}, 0}, {Kind::Press, IdOk, {}, 0}});
  f.ui.queueFile(f.data / "run");
  ASSERT_TRUE(f.frame.onCommand(CmdSaveWindow));
  EXPECT_TRUE(std::filesystem::exists(f.data / "run.MWF"));
  EXPECT_EQ(f.ui.cursor, CursorShape::Arrow);
  // Cancelled: nothing is asked further.
  f.ui.queueDialog(output::SaveGraphDialogId, {{Kind::Press, IdCancel, {}, 0}});
  ASSERT_TRUE(f.frame.onCommand(CmdSaveWindow));
  EXPECT_TRUE(f.ui.failures.empty());
}

// The logo's company comes from the company profile, else the program's name stands there.
TEST(PrintCommand, FooterWithTheCompanyOfTheProfile) {
  struct Case {
    const char* profile;  // nullptr: none
    std::uint8_t logo;
    std::vector<std::u16string> footer;
  };
  // The cases cover the logo with a company, the logo without a profile, and the logo switched
  // off, where the company must be left out although the profile names one.
  for (const Case& c : {Case{"[USER]\r\ncompany = Acme Test Lab\r\n", 1, {u"KORVAmon Version 5.5g", u"Acme Test Lab"}},
                        Case{nullptr, 1, {u"KORVAmon Version 5.5g", u"KORVAmon"}},
                        Case{"[USER]\r\ncompany = Acme Test Lab\r\n", 0, {u"KORVAmon Version 5.5g"}}}) {
    Frame f;
    // The bytes are written without the terminating zero, and before the print command runs so
    // that it can find the profile.
    if (c.profile) f.data.write("korvawin.ini", std::vector<std::uint8_t>(c.profile, c.profile + std::strlen(c.profile)));
    f.ctx.settings.graph.printLogo = c.logo;
    f.ctx.language.switchTo(lang::German, nullptr, f.log);
    f.ctx.workspace.windows[0].kind = presentation::WindowKind::Text;  // drawn by nobody here: only the footer
    // With no renderers left, the footer is the only source of text on the page.
    f.ctx.workspace.renderers.clear();
    RecordingCanvas page({3508, 2480}, true);
    // Holds the page by reference, because the print command owns and may destroy the document
    // while the recorded texts are read afterwards. Every newPage() returns the same canvas.
    struct OnePage final : PrintDocument {
      explicit OnePage(RecordingCanvas& c) : canvas(c) {}
      Canvas* newPage() override { return &canvas; }
      bool finish() override { return true; }
      RecordingCanvas& canvas;
    };
    f.ui.printToFile = [&](const std::filesystem::path&, std::u16string_view) { return std::make_unique<OnePage>(page); };
    f.ui.queuePrint("out.pdf");
    ASSERT_TRUE(f.frame.onCommand(CmdPrint));
    EXPECT_EQ(page.texts(), c.footer) << c.logo;
    EXPECT_TRUE(f.ui.failures.empty());
  }
}

}  // namespace
}  // namespace korva::app
