/*
 * Runs the conversion, combine and information commands through the main frame, on real files in a
 * temporary directory. Each test queues the file choices and dialog answers in the order in which
 * the command asks for them, then checks files and messages. The interface collects mismatches
 * with the script in failures, which is why most tests end by expecting that list to be empty.
 */
#include "korva/app/exchange_commands.h"

#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/clock.h"
#include "korva/directories.h"
#include "korva/files.h"
#include "korva/presentation/select_window_dialog.h"
#include "korva/presentation/text_window.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/series/conversion_dialog.h"
#include "korva/series/information_dialog.h"
#include "korva/series/link_files.h"
#include "korva/series/series_writer.h"
#include "korva/series/text_export.h"
#include "korva/series/text_import.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::app {
namespace {

using Kind = DialogAction::Kind;

// Adds a directory for the series, separate from the configuration directory that the tests also
// look into.
struct Frame : test_frame::FrameFixture {
  test::TempDir series;

  Frame() {
    // The tests compare captions and messages with English texts.
    ctx.language.switchTo(lang::English, nullptr, log);
    ctx.settings.standardFileDialogs = true;
  }
  // A two-file series: P1, P2 in "a", P1, T1 in "b".
  std::filesystem::path write(const std::string& name, std::vector<char16_t> letters, std::uint32_t id = 17) {
    series::SeriesHeader h = series::newSeriesHeader({2013, 3, 5, 9, 7}, std::nullopt, {});
    h.scanInterval = 10;
    h.seriesId = id;
    // The count must agree with the entries filled below. Each channel gets the number 1, so {P,
    // P} describes the same letter and number twice.
    h.channelCount = static_cast<std::uint8_t>(letters.size());
    for (std::size_t i = 0; i < letters.size(); ++i) {
      h.channels[i].letter = letters[i];
      h.channels[i].numberFlags = 1;
      h.channels[i].unit = u"bar";
    }
    series::SeriesWriter w;
    auto path = series / name;
    EXPECT_EQ(w.create(path, h), 0);
    // One value for each channel, as the scans must match the header. The five scans are numbered
    // from 1, and the same count goes to finishSeries.
    std::vector<float> v(letters.size(), 1.5f);
    for (std::uint32_t k = 1; k <= 5; ++k) EXPECT_EQ(w.writeScan(k, v), 0);
    EXPECT_EQ(series::finishSeries(w, 5, true), 0);
    return path;
  }
  // Joins caption and text, so that comparing the whole list also shows that no further message
  // appeared.
  std::vector<std::u16string> captions() const {
    std::vector<std::u16string> out;
    for (const auto& m : ui.messages) out.push_back(m.caption + u": " + m.text);
    return out;
  }
};

TEST(ExchangeCommands, DefineFormatStoresTheOptionsAndSavesOnYes) {
  Frame f;
  f.ui.queueDialog(series::ConversionDialogId, {{Kind::Check, series::ConvFormatSpecial}, {Kind::Check, series::ConvSaveNo},
                                                {Kind::Press, IdOk}});
  ASSERT_TRUE(f.frame.onCommand(CmdDefineFormat));
  EXPECT_EQ(f.ctx.settings.conversion.dataFormat, 1);
  // With "no" the new format counts for the running program, but nothing is written.
  EXPECT_FALSE(std::filesystem::exists(f.config / series::kConversionOptionsFile));
  // The save choice is kept for the run: "no" stays until changed.
  f.ui.queueDialog(series::ConversionDialogId, {{Kind::Check, series::ConvSaveYes}, {Kind::Press, IdOk}});
  ASSERT_TRUE(f.frame.onCommand(CmdDefineFormat));
  // The whole content is compared, so a change of length or of a single byte in the saved options
  // fails the test.
  EXPECT_EQ(readFile(f.config / series::kConversionOptionsFile), (std::vector<std::uint8_t>{0, 1, 3, 0, 0, 1}));
  EXPECT_TRUE(f.ui.failures.empty());
}

TEST(ExchangeCommands, TextExportAndImport) {
  Frame f;
  auto a = f.write("a.MWF", {u'P', u'T'});
  f.ui.queueFile(a);
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTxt));
  // No target was asked for: the name follows from the source, so "a.MWF" gives "a.TXT" beside it.
  ASSERT_TRUE(std::filesystem::exists(f.series / "a.TXT"));
  EXPECT_EQ(f.captions(), std::vector<std::u16string>{u"Conv.  MWF->TXT: conversion is finished"});
  // Again: "File exists. Overwrite?" answered no gives 68.
  f.ui.queueFile(a);
  f.ui.queueDialog(presentation::YesNoDialogId, {{Kind::Check, presentation::YesNoNoId}, {Kind::Press, IdOk}});
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTxt));
  EXPECT_TRUE(f.ui.hasMessage(series::kCodeTextNotReplaced));

  // Import beside the text: the series of the same name exists (69), then under a new name.
  f.ui.queueFile(f.series / "a.TXT");
  ASSERT_TRUE(f.frame.onCommand(CmdTxtToMwf));
  EXPECT_TRUE(f.ui.hasMessage(series::kCodeSeriesExists));
  // With this setting the command asks for the target too, which is why two files are queued
  // below, first the source and then the new series.
  f.ctx.settings.conversion.targetName = 1;
  // Emptied so that the later comparison sees only the messages of the next command.
  f.ui.messages.clear();
  f.ui.queueFile(f.series / "a.TXT");
  f.ui.queueFile(f.series / "back.MWF");
  ASSERT_TRUE(f.frame.onCommand(CmdTxtToMwf));
  EXPECT_TRUE(std::filesystem::exists(f.series / "back.MWF"));
  EXPECT_EQ(f.captions(), std::vector<std::u16string>{u"Conv.  TXT->MWF: conversion is finished"});
  EXPECT_TRUE(f.ui.failures.empty());
}

TEST(ExchangeCommands, TdmExportAndRefusal) {
  Frame f;
  f.ui.queueFile(f.write("a.MWF", {u'P'}));
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTdm));
  EXPECT_TRUE(std::filesystem::exists(f.series / "a.tdm"));
  EXPECT_EQ(f.captions(), std::vector<std::u16string>{u"Conv.MWF-> TDM (Diadem): conversion is finished"});
  // The oldest layout: the old-format message and no header.
  f.ui.messages.clear();
  f.series.write("old.MWF", test::Bytes().u32(100).u8('P').u8(1).u8(0).u8(0).u8('.').u8(0).u16(5).u16(1));
  f.ctx.settings.standardFileDialogs = false;  // no channel list check before
  f.ui.queueFile(f.series / "old.MWF");
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTdm));
  // The refusal must not leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(f.series / "old.tdm"));
  EXPECT_EQ(f.captions(), std::vector<std::u16string>{u"Error: File in old format KORVAmonsys/WIN. Conversion is not possible"});
}

TEST(ExchangeCommands, TextExportOfSeveralFiles) {
  Frame f;
  ASSERT_TRUE(f.ctx.messages.load(dataDirectory(), lang::English));
  auto a = f.write("a.MWF", {u'P'});
  auto b = f.write("b.MWF", {u'T'});
  auto c = f.write("c.MWF", {u'P', u'T'});
  // One queued list answers one dialog that allows several files; three single choices would be
  // something else.
  f.ui.queueFiles({a, b, c});
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTxt));
  for (const char* name : {"a.TXT", "b.TXT", "c.TXT"}) EXPECT_TRUE(std::filesystem::exists(f.series / name)) << name;
  // A single closing message for all three files, not one for each.
  EXPECT_EQ(f.captions(), std::vector<std::u16string>{u"Conv.  MWF->TXT: conversion is finished"});

  // b.TXT is kept: its refusal names the file as it happens, a and c are converted again.
  std::filesystem::remove(f.series / "a.TXT");
  std::filesystem::remove(f.series / "c.TXT");
  f.ui.messages.clear();
  // Starts as true, so the check below also fails if the refusal never comes.
  bool cDoneAtRefusal = true;
  f.ui.onMessage = [&](const ScriptedUserInterface::Message& m) {
    // Looks at the directory while the message is shown; afterwards c.TXT exists in either case.
    if (m.number == series::kCodeTextNotReplaced) cDoneAtRefusal = std::filesystem::exists(f.series / "c.TXT");
  };
  f.ui.queueFiles({a, b, c});
  // One answer is enough, since of the three targets only b.TXT still exists.
  f.ui.queueDialog(presentation::YesNoDialogId, {{Kind::Check, presentation::YesNoNoId}, {Kind::Press, IdOk}});
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTxt));
  ASSERT_EQ(f.ui.messages.size(), 2u);
  EXPECT_EQ(f.ui.messages[0].number, series::kCodeTextNotReplaced);
  EXPECT_TRUE(f.ui.messages[0].text.ends_with(u"\nConversion of file:\n" + b.u16string())) << toUtf8(f.ui.messages[0].text);
  // c was not yet converted when b was refused, so the message came during the run and was not
  // held back to its end.
  EXPECT_FALSE(cDoneAtRefusal);
  EXPECT_TRUE(std::filesystem::exists(f.series / "a.TXT"));
  EXPECT_TRUE(std::filesystem::exists(f.series / "c.TXT"));
  EXPECT_EQ(f.ui.messages[1].caption, u"Conv.  MWF->TXT");
  f.ui.onMessage = nullptr;

  // The overwrite question cancelled on the first file ends the run there.
  std::filesystem::remove(f.series / "b.TXT");
  f.ui.messages.clear();
  f.ui.queueFiles({a, b});
  // Cancelling ends the whole run, whereas "no" above skipped one file and went on.
  f.ui.queueDialog(presentation::YesNoDialogId, {{Kind::Press, IdCancel}});
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTxt));
  EXPECT_FALSE(std::filesystem::exists(f.series / "b.TXT"));
  EXPECT_FALSE(f.ui.hasMessage(0)) << "nothing was converted: no \"conversion is finished\"";

  // The dialog cancelled: nothing at all.
  f.ui.messages.clear();
  // An empty list stands for a cancelled file dialog.
  f.ui.queueFiles({});
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTxt));
  EXPECT_TRUE(f.ui.messages.empty());
  EXPECT_TRUE(f.ui.failures.empty());

  // A user-named target takes one source: the dialog offers no multiple choice.
  f.ctx.settings.conversion.targetName = 1;
  f.ctx.files.dataDir = f.series.path();
  // Two files are queued on purpose for a dialog that takes one. The failure this records is the
  // expected result and shows that no multiple choice was offered.
  f.ui.queueFiles({a, b});
  f.ui.queueFile(f.series / "named");
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTxt));
  // The target was named without an extension, and ".TXT" is added.
  EXPECT_TRUE(std::filesystem::exists(f.series / "named.TXT"));
  ASSERT_EQ(f.ui.failures.size(), 1u);
  EXPECT_TRUE(f.ui.failures[0].starts_with(u"several files queued for a dialog choosing one"));
}

TEST(ExchangeCommands, TdmExportOfSeveralFilesGoesOnAfterAFailure) {
  Frame f;
  ASSERT_TRUE(f.ctx.messages.load(dataDirectory(), lang::English));
  auto a = f.write("a.MWF", {u'P'});
  auto b = f.write("b.MWF", {u'P', u'T'});
  auto old = f.series.write("old.MWF", test::Bytes().u32(100).u8('P').u8(1).u8(0).u8(0).u8('.').u8(0).u16(5).u16(1));
  // Only the path is formed; the file is never written, so its conversion has to fail.
  auto notes = f.series / "notes.txt";
  std::vector<bool> aDone, bDone;  // at each message, as it is shown
  f.ui.onMessage = [&](const ScriptedUserInterface::Message&) {
    aDone.push_back(std::filesystem::exists(f.series / "a.tdm"));
    bDone.push_back(std::filesystem::exists(f.series / "b.tdm"));
  };
  // The two failing files stand between the good ones, so b is converted only if the run goes on
  // after both failures.
  f.ui.queueFiles({a, old, notes, b});
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTdm));
  EXPECT_FALSE(std::filesystem::exists(f.series / "old.tdm"));
  ASSERT_EQ(f.ui.messages.size(), 3u);
  EXPECT_TRUE(f.ui.messages[0].text.starts_with(u"File in old format"));
  EXPECT_TRUE(f.ui.messages[0].text.ends_with(u"\nConversion of file:\n" + old.u16string()));
  EXPECT_EQ(f.ui.messages[1].number, 122);
  EXPECT_TRUE(f.ui.messages[1].text.ends_with(u"\nConversion of file:\n" + notes.u16string()))
      << toUtf8(f.ui.messages[1].text);
  EXPECT_EQ(f.captions()[2], u"Conv.MWF-> TDM (Diadem): conversion is finished");
  // One entry for each of the three messages. a.tdm exists from the first on, b.tdm only at the
  // closing one, so both refusals were shown before b was converted.
  EXPECT_EQ(aDone, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(bDone, (std::vector<bool>{false, false, true}));

  // Only refusals: no "conversion is finished".
  f.ui.messages.clear();
  f.ui.queueFiles({old, notes});
  ASSERT_TRUE(f.frame.onCommand(CmdMwfToTdm));
  // Two refusals and no third message, as nothing was converted.
  ASSERT_EQ(f.ui.messages.size(), 2u);
  EXPECT_EQ(f.ui.messages[1].number, 122);
  EXPECT_TRUE(f.ui.failures.empty());
}

TEST(ExchangeCommands, CombineLinksTwoFilesOrRefuses) {
  Frame f;
  auto a = f.write("a.MWF", {u'P', u'P'});
  auto b = f.write("b.MWF", {u'P', u'T'});
  f.ctx.files.dataDir = f.series.path();
  // The command asks three times: for the first source, the second source and the name of the
  // target.
  f.ui.queueFile(a);
  f.ui.queueFile(b);
  f.ui.queueFile(f.series / "c");
  ASSERT_TRUE(f.frame.onCommand(CmdCombine));
  EXPECT_TRUE(f.ui.messages.empty());
  // The 4 is the two channels of a plus the two of b, and the 5 is the number of scans from write:
  // 620 + 160 + 80 = 860 bytes.
  EXPECT_EQ(std::filesystem::file_size(f.series / "c.MWF"), 620u + 4 * 40 + 5 * 16);
  // Linking a file with itself is refused. No target is queued this time, so the refusal has to
  // come before that question.
  f.ui.queueFile(a);
  f.ui.queueFile(a);
  ASSERT_TRUE(f.frame.onCommand(CmdCombine));
  EXPECT_TRUE(f.ui.hasMessage(series::kCodeLinkRefused));
  EXPECT_TRUE(f.ui.failures.empty());
}

}  // namespace
}  // namespace korva::app

namespace korva::app {
namespace {

TEST(ExchangeCommands, InformationOfTheShownSeriesAndItsCommentaryCopied) {
  Frame f;
  auto& ws = f.ctx.workspace;
  // Two windows, of which only the first is filled, so the second is free to take the copied
  // commentary.
  ws.windowCount = 2;
  ws.active = 0;
  ws.windows[0].kind = presentation::WindowKind::Graph;
  ws.windows[0].dataDirectory = f.series.path().u16string();
  ws.windows[0].graph.dataFileName = u"RUN.MWF";
  ws.windows[0].graph.comment = u"pump test";
  // The text starts with the UTF-16LE byte-order mark, which must not show up in the listed line.
  std::vector<std::uint8_t> mwi{0xFF, 0xFE};
  appendUtf16Le(mwi, u"Instrument          :  Stativa 43\r\n");
  f.series.write("RUN.MWI", mwi);
  std::vector<std::u16string> listed;
  f.ui.onDialog = [&](const DialogTemplate& t, ScriptedDialog& d) {
    // The lines are read while the dialog is open. Other dialogs pass through here as well, such
    // as the window selection, hence the test of the id.
    if (t.id == series::InformationDialogId)
      for (int i = 0; i < d.listCount(series::InfoShowLines); ++i) listed.push_back(d.listText(series::InfoShowLines, i));
  };
  f.ui.queueDialog(series::InformationDialogId, {{Kind::Check, series::InfoShowCopy}, {Kind::Press, IdOk}});
  // Picks the first entry of the list. The checks below expect the text in the second window, so
  // the entry number is not the window number.
  f.ui.queueDialog(presentation::SelectWindowDialogId, {{.kind = Kind::Select, .control = presentation::SelectWindowListId, .index = 0},
                                                        {Kind::Press, IdOk}});
  ASSERT_TRUE(f.frame.onCommand(CmdInformation));
  EXPECT_TRUE(f.ui.failures.empty());
  EXPECT_EQ(listed, std::vector<std::u16string>{u"Instrument          :  Stativa 43"});
  ASSERT_EQ(ws.windows[1].kind, presentation::WindowKind::Text);
  // The copy holds the comment of the graph and, after a line break, the name of its data file.
  EXPECT_EQ(presentation::windowText(ws.windows[1]), u"pump test\r\nData file:  RUN.MWF");
  // The window that supplied the commentary must remain a graph.
  EXPECT_EQ(ws.windows[0].kind, presentation::WindowKind::Graph);
}

}  // namespace
}  // namespace korva::app
