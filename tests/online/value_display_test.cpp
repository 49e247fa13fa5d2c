/*
 * Checks the live display of instrument values, from its single steps up to whole runs. The steps
 * build a request from a channel mask, put the groups of the answer into cells, turn cells into
 * text and labels, and lay them out in pages. In a run, show() asks for the channels in a dialog
 * and opens a window; one timer sends requests and fills the cells, another invalidates them, and
 * paint() draws them. The cells are the state shared by requesting and drawing, and onlineActive
 * stays set until the run ends. The tests script a dialog before the call that runs it.
 */
#include "korva/online/value_display.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../instrument/sim_bench.h"
#include "korva/instrument/readout.h"
#include "korva/presentation/graph_render.h"
#include "korva/sim/instruments.h"
#include "korva/text.h"

namespace korva::online {
namespace {

using instrument::LinkInterface;
using instrument::testing::SimBench;

DisplayCell valueCell(float v) { return {.value = v}; }
// The value 7 is there to show whether the status hides it: a status that counts gives a word, one
// that is ignored gives "7.000".
DisplayCell statusCell(std::uint16_t s) { return {.status = s, .value = 7.0f}; }

TEST(ValueDisplayText, ValuesStatusWordsSwitchesAndOffline) {
  struct Case {
    DisplayCell cell;
    bool switchChannel;
    std::u16string text;
  };
  DisplayCell offline = valueCell(1.5f);
  // The fourth miss in a row turns the cell to offline. With three misses the last value is still
  // shown, so a short gap on the line does not make the display flicker.
  offline.misses = 4;
  DisplayCell stillShown = valueCell(1.5f);
  stillShown.misses = 3;
  // Numbers are cut, not rounded, to five characters, or six with a sign: 123.456 becomes "123.4"
  // and -12.3456 becomes "-12.34". Status 0x0030 has a word of its own, though its two bits alone
  // mean "CAL" and "DIV/0", so the pair must be tested before the single bits. A switch is on from
  // 0.5 upwards.
  const Case cases[] = {
      {valueCell(-12.3456f), false, u"-12.34"},  // six characters with the sign
      {valueCell(123.456f), false, u"123.4"},
      {valueCell(0.5f), false, u"0.500"},
      {valueCell(-0.25f), false, u"-0.250"},
      {valueCell(98765.4f), false, u"98765"},
      {statusCell(0x0030), false, u"ERROR"},
      {statusCell(0x0100), false, u"OVER"},
      {statusCell(0x0080), false, u"-----"},
      {statusCell(0x0001), false, u"OVER"},
      {statusCell(0x0002), false, u"UNDER"},
      {statusCell(0x0010), false, u"CAL"},
      {statusCell(0x0020), false, u"DIV/0"},
      {statusCell(0x0044), false, u"7.000"},  // bits outside 0x1B3 leave the value
      {valueCell(0.5f), true, u"ON"},
      {valueCell(0.49f), true, u"OFF"},
      {offline, false, u"OFFL."},
      {stillShown, false, u"1.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(cellValueText(c.cell, c.switchChannel), c.text) << int(c.cell.status);
}

TEST(ValueDisplayRequest, MaskBytesFollowTheChannelCount) {
  struct Case {
    std::uint32_t mask;
    int total, entries;
    std::vector<std::uint8_t> bytes;
  };
  // The mask goes out high byte first between 's' and 'M', in one, two or four bytes. With 12
  // channels but only 6 list entries, 0x0305 shrinks to the single byte 0x05 and its upper bits
  // are not sent.
  const Case cases[] = {
      {0x05, 6, 6, {'s', 0x05, 'M'}},
      {0x0305, 12, 12, {'s', 0x03, 0x05, 'M'}},
      {0x0305, 12, 6, {'s', 0x05, 'M'}},  // the list decides the middle byte
      {0x00C80305, 20, 20, {'s', 0x00, 0xC8, 0x03, 0x05, 'M'}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 8> out{};
    const int n = buildValueRequest(out, c.mask, c.total, c.entries);
    // The returned length decides what is compared, since the buffer is larger than the longest
    // request, which has six bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + n), c.bytes) << c.total;
  }
  struct Probe {
    int total;
    std::uint16_t type;
    std::vector<std::uint8_t> bytes;
  };
  // The probe asks for the first channel alone, so only the width of the mask varies: one byte for
  // 8 channels, two for 15 and four for 20. The Stativa31 takes one byte even with 20 channels, so
  // the device type counts as well as the number.
  const Probe probes[] = {
      {8, instrument::device::Stativa43, {'s', 1, 'M'}},
      {15, instrument::device::Stativa43, {'s', 0, 1, 'M'}},
      {20, instrument::device::Stativa43, {'s', 0, 0, 0, 1, 'M'}},
      {20, instrument::device::Stativa31, {'s', 1, 'M'}},
  };
  for (const Probe& p : probes) {
    std::array<std::uint8_t, 8> out{};
    const int n = buildProbeRequest(out, p.total, p.type);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + n), p.bytes) << p.total;
  }
}

TEST(ValueDisplayAnswer, GroupsMeetTheirCellsAndNoMore) {
  std::vector<DisplayCell> cells(3);
  // An old status is set beforehand to show that the new status word replaces it.
  cells[1].status = 0x0002;
  // -2345.6 and 5123.4 in format 1 around the status word 0x0030; a cut fourth group.
  const std::vector<std::uint8_t> payload = {0x92, 0x34, 0x56, 0x00, 0x00, 0x30, 0x15, 0x12, 0x34, 0x21, 0x00};
  // Each cell takes three bytes. The eleven bytes here hold three whole groups and two bytes over,
  // which are dropped, so the count is 3.
  EXPECT_EQ(applyAnswer(cells, payload, 1), 3);
  EXPECT_FLOAT_EQ(cells[0].value, -2345.6f);
  EXPECT_EQ(cells[0].status, 0);
  EXPECT_EQ(cells[1].status, 0x0030);
  EXPECT_FLOAT_EQ(cells[2].value, 5123.4f);
  // Cells filled with a status are marked pending just like those filled with a value.
  for (const auto& c : cells) EXPECT_TRUE(c.pending);

  // More groups than cells: the extra group belongs to nobody.
  std::vector<DisplayCell> one(1);
  EXPECT_EQ(applyAnswer(one, std::vector<std::uint8_t>{0x50, 0x12, 0x34, 0x11, 0x11, 0x11}, 2), 1);
  EXPECT_FLOAT_EQ(one[0].value, 12340.0f);
  std::vector<DisplayCell> untouched(2);
  // Two bytes are less than one group, so no cell is touched and none is marked pending.
  EXPECT_EQ(applyAnswer(untouched, std::vector<std::uint8_t>{0x11, 0x11}, 1), 0);
  EXPECT_FALSE(untouched[0].pending);
}

// The padding blank of a designation is removed before the unit is added, and an empty unit leaves
// no empty brackets behind.
TEST(ValueDisplayChannelList, LabelsWithAndWithoutUnit) {
  EXPECT_EQ(listChannelLabel({u"p1 ", u"bar"}), u"p1 (bar)");
  EXPECT_EQ(listChannelLabel({u"\u03B73 ", u""}), u"\u03B73");
  EXPECT_EQ(listChannelLabel({u"AA1", u"m/s"}), u"AA1 (m/s)");
}

TEST(ValueDisplayLabel, DirectBusAndConfiguredLabels) {
  DisplaySelection selection;
  selection.list = {{u"p1 ", u"bar"}, {u"E4 ", u""}};
  instrument::Rs485Bus bus;
  bus.instruments = 1;
  bus.records[0].address = 7;
  bus.records[0].designations = {u"p\x01", u"dq\x02", u""};
  // The occurrence supplies the number in a bus label: "p\x01" with occurrence 3 reads "p3",
  // whatever character stands at the end of the designation.
  bus.records[0].occurrence = {3, 2, 0};
  instrument::Rs485Configuration config;
  // Stations are indexed by address minus one, so address 7 is station 6. The label takes the
  // variable and the name from here, but not the unit.
  config.stations[6].channels[1] = {.variable = u"dQ", .unit = u"l/h", .name = u"Inlet"};
  struct Case {
    DisplayCell cell;
    bool useConfiguration;
    std::u16string label;
  };
  // Address 0 stands for the directly connected instrument, whose cells index the channel list.
  // The configuration is not used for them, even when it is switched on.
  const Case cases[] = {
      {{.address = 0, .instrument = 0}, false, u"p1 (bar)"},
      {{.address = 0, .instrument = 1}, true, u"E4"},  // the switch has no unit
      {{.address = 7, .instrument = 0, .channel = 0}, false, u"p3"},
      {{.address = 7, .instrument = 0, .channel = 1}, false, u"dq2"},
      {{.address = 7, .instrument = 0, .channel = 1}, true, u"dQ (Inlet)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cellLabel(c.cell, selection, bus, config, c.useConfiguration), c.label) << toUtf8(c.label);
}

// Cells fill a page row by row, and a page holds as many as the layout choice says. The last page
// may be partly filled and returns rectangles only for the cells it has.
TEST(ValueDisplayLayout, CellsPagesAndFonts) {
  const Rect client{0, 0, 800, 600};
  // 16 per page: columns 4, w = (800 - 5 * 15) / 4, e = (600 - 120) / 4.
  CellLayout l = layoutCells(client, 16, 17, 0);
  EXPECT_EQ(l.pages, 2);
  ASSERT_EQ(l.rects.size(), 16u);
  const int w = (800 - 5 * 15) / 4, e = (600 - 120) / 4;
  // Cell 5 is in the second column of the second row. With w = 181 and e = 120 its corner is at 15
  // + 196 = 211 and 25 + 150 = 175.
  EXPECT_EQ(l.rects[5], boxAt(15 + (w + 15) * 1, 25 + (e + 30) * 1, w, e));
  l = layoutCells(client, 16, 17, 1);
  ASSERT_EQ(l.rects.size(), 1u);
  // The first cell of the second page starts again at the top left corner.
  EXPECT_EQ(l.rects[0], boxAt(15, 25, w, e));
  // 25 per page: five columns, rows by 5.5.
  l = layoutCells(client, 25, 30, 0);
  EXPECT_EQ(l.columns, 5);
  // The height is cut to a whole number before the gap is added: 480 / 5.5 gives 87, so the fifth
  // row starts at 25 + 117 * 4 = 493.
  EXPECT_EQ(l.rects[24].top, 25 + (static_cast<int>((600 - 120) / 5.5) + 30) * 4);
  EXPECT_EQ(layoutCells(client, 30, 30, 0).pages, 1);
  // Nine cells at four per page need a third page for the last one.
  EXPECT_EQ(layoutCells(client, 4, 9, 0).pages, 3);

  const struct {
    int choice;
    double divisor;
  } fonts[] = {{4, 2.5}, {9, 2.5}, {12, 3.0}, {16, 3.5}, {25, 4.0}, {30, 5.0}};
  for (const auto& f : fonts) {
    // The 480 is the window height of 600 less 120, as in the layout. Each division is cut in
    // turn: for 16 cells 480 / 3.5 gives 137, and from it come 45 for the value, 18 for the label,
    // 17 for small and 13 for tiny.
    const int h = static_cast<int>(std::trunc(480 / f.divisor));
    DisplayFonts d = createDisplayFonts(600, f.choice);
    EXPECT_EQ(d.value.height, h / 3) << f.choice;
    EXPECT_EQ(d.value.weight, 700);
    EXPECT_EQ(d.label.height, static_cast<int>(std::trunc(h / 7.5))) << f.choice;
    EXPECT_EQ(d.small.height, h / 8);
    EXPECT_EQ(d.tiny.height, h / 10);
    EXPECT_EQ(d.tiny.weight, 300);
  }
}

TEST(ValueDisplayDraw, CellRectangleLabelValueAndPageNumber) {
  std::vector<DisplayCell> cells(5);
  for (int i = 0; i < 5; ++i) cells[static_cast<std::size_t>(i)] = {.address = 3, .channel = 0, .value = 1.25f * i};
  // Four misses make the last cell offline, so its value of 5 must not appear in the drawing.
  cells[4].misses = 4;
  std::vector<std::u16string> labels = {u"a", u"b", u"c", u"d", u"e"};
  std::vector<char> switches(5, 0);
  RecordingCanvas canvas({800, 600});
  DrawRequest r{.client = {0, 0, 800, 600}, .choice = 4, .page = 1, .rs485 = true,
                .cells = cells, .labels = labels, .switchChannels = switches};
  drawCells(canvas, r);
  // Page 2 of 2 holds the fifth cell alone.
  const auto rects = canvas.of(RecordingCanvas::Op::Rectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].pen.width, 3);
  EXPECT_EQ(canvas.texts(), (std::vector<std::u16string>{u"e", u"OFFL.", u"Parivo:3", u" 2/2 "}));
  // The offline text in colour 12, the page number in colour 14 on black.
  const auto all = canvas.entries;
  Color lastColour{};
  std::vector<Color> textColours;
  for (const auto& en : all) {
    // Text entries are paired with the colour set most recently before them, so the entries have
    // to be walked in drawing order.
    if (en.op == RecordingCanvas::Op::TextColor) lastColour = en.color;
    if (en.op == RecordingCanvas::Op::Text) textColours.push_back(lastColour);
  }
  EXPECT_EQ(textColours[0], presentation::CurveColours[9]);
  EXPECT_EQ(textColours[1], presentation::CurveColours[12]);
  EXPECT_EQ(textColours[3], presentation::CurveColours[14]);
  const auto texts = canvas.of(RecordingCanvas::Op::Text);
  EXPECT_EQ(texts[0].points[0], (Point{rects[0].rect.left + 10, rects[0].rect.top + 5}));
  // The value centred by its width and the value font's height.
  const DisplayFonts f = createDisplayFonts(600, 4);
  const Rect box = rects[0].rect;
  EXPECT_EQ(texts[1].points[0].y, box.top + (box.height() - f.value.height) / 2);
  // The width of a text depends on the font, so the canvas must have the value font before the
  // text is measured. The entries and texts compared here were copied earlier and do not change
  // with this call.
  canvas.setFont(f.value);
  EXPECT_EQ(texts[1].points[0].x, box.left + (box.width() - canvas.textExtent(u"OFFL.").cx) / 2);
}

// The checks do not stop at the first failure, and a later one replaces the message of an earlier
// one. Five channels at a limit of 4 give kDisplayTooManyChannels, but with a wrong variable among
// them kDisplayWrongVariable is returned.
TEST(ValueDisplayRs485Choice, ChecksInOrderLastFailureWins) {
  instrument::Rs485Bus bus;
  bus.instruments = 2;
  bus.records[0].address = 1;
  bus.records[0].designations = {u"p\x01", u"T\x02", u"dp\x01"};
  bus.records[1].address = 2;
  bus.records[1].designations = {u"p\x01", u"p\x02", u""};
  instrument::Rs485Configuration config;
  // Only a chosen channel is compared with the configuration. The last case leaves this one out
  // and passes, and its first channel passes too, although no variable was configured for it.
  config.stations[0].channels[1].variable = u"X";  // differs from "T"
  using C = std::array<bool, 3>;
  struct Case {
    C first, second;
    int limit;
    bool useConfiguration;
    int message;
  };
  const Case cases[] = {
      {{true, false, false}, {false, false, false}, 12, false, 0},
      {{false, false, false}, {false, false, false}, 96, false, kDisplayNoChannel},
      {{true, false, true}, {false, false, false}, 12, false, kDisplayTooManyChannels},  // third without both
      {{true, false, true}, {false, false, false}, 96, false, 0},                        // only the online limit asks
      {{true, true, true}, {true, true, false}, 4, false, kDisplayTooManyChannels},
      {{true, true, false}, {false, false, false}, 12, true, kDisplayWrongVariable},
      {{true, true, true}, {true, true, false}, 4, true, kDisplayWrongVariable},  // the last check wins
      {{true, false, false}, {false, false, false}, 12, true, 0},
  };
  for (const Case& c : cases) {
    // The instrument number is the index into the bus records, while the address finds the station
    // in the configuration.
    const BusChoice choice[] = {{.address = 1, .instrument = 0, .chosen = c.first}, {.address = 2, .instrument = 1, .chosen = c.second}};
    EXPECT_EQ(checkRs485Choice(bus, config, choice, c.limit, c.useConfiguration), c.message)
        << c.limit << " " << c.first[0] << c.first[1] << c.first[2];
  }
}

// The direct display against the simulated instrument: probe, channel list, dialog, requests.
struct DirectRun {
  SimBench b;
  sim::Rs232Peer* peer = nullptr;
  instrument::Rs485Configuration config;
  DisplayChoices choices;
  // The display is built from the three members above it, and members are initialised in the order
  // they are declared, so it must stay below them. It writes the user's selection back into
  // choices, where the tests read it.
  ValueDisplay display{b.in, config, choices};
  RecordingWindowHost main{{1000, 700}};

  explicit DirectRun(sim::SimInstrument instrument) {
    // The peer has to be in place and selected as the link before the connect below, which already
    // talks to it. The pointer lets the tests read the commands received.
    peer = &b.make(sim::Rs232Peer(std::move(instrument)));
    b.use(LinkInterface::Rs232);
    b.language.switchTo(lang::English, nullptr, b.log);
    EXPECT_EQ(instrument::connectInstrument(b.in, false), 0);
  }
  // Valid only after show() has opened a window; with none opened, back() would have nothing to
  // refer to.
  RecordingWindowHost& window() { return *main.opened.back().host; }
  std::vector<std::uint8_t> lastCommand() const { return peer->stats.commands.back(); }
};

TEST(ValueDisplayDirect, ChosenChannelsShowTheInstrumentsValues) {
  sim::SimInstrument st = sim::stativa43Long();
  DirectRun run(st);
  // The script runs in order when show() opens the dialog. It checks the label of the third
  // channel, then ticks channels 0, 3 and 4, which gives the mask 0b11001, and the third layout,
  // which means 12 cells per page.
  run.b.ui.queueDialog(DirectSelectionDialogId, {{DialogAction::Kind::Expect, DisplayChannelFirst + 2, u"dp1 (mbar)"},
                                                 {DialogAction::Kind::Check, DisplayChannelFirst + 0},
                                                 {DialogAction::Kind::Check, DisplayChannelFirst + 3},
                                                 {DialogAction::Kind::Check, DisplayChannelFirst + 4},
                                                 {DialogAction::Kind::Check, DisplayLayoutFirst + 2},
                                                 {DialogAction::Kind::Press, IdOk}});
  run.display.show(run.main);
  ASSERT_TRUE(run.b.ui.failures.empty()) << std::string(run.b.ui.failures[0].begin(), run.b.ui.failures[0].end());
  ASSERT_TRUE(run.display.open());
  EXPECT_TRUE(run.b.in.onlineActive);
  EXPECT_EQ(run.choices.selectionMask, 0b11001u);
  EXPECT_EQ(run.choices.layoutChoice, 12);
  EXPECT_TRUE(run.choices.useConfiguration);
  ASSERT_EQ(run.main.opened.size(), 1u);
  EXPECT_EQ(run.main.opened[0].request.title, u"KORVAmon - Display reading");
  EXPECT_EQ(run.window().timers.at(ValueDisplay::kDirectTimer), 500);
  EXPECT_EQ(run.window().timers.at(ValueDisplay::kRepaintTimer), 1000);

  run.display.timer(ValueDisplay::kDirectTimer);
  // 15 channels and as many list entries: two mask bytes, as in the probe.
  EXPECT_EQ(run.lastCommand(), (std::vector<std::uint8_t>{'s', 0, 0b11001, 'M'}));
  // The simulated values drift by one step per request. Taking the index from the simulator's own
  // count keeps the expected value right even though show() has already sent a probe.
  const int request = run.peer->instrument().valueRequests - 1;
  const auto& cells = run.display.cells();
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_NEAR(cells[0].value, st.readings[0].value + st.readings[0].step * request, 1e-4);
  EXPECT_EQ(cells[1].status, 0x0030);
  EXPECT_FLOAT_EQ(cells[2].value, st.readings[4].value);

  // Cleared first, so that the count below belongs to the repaint timer alone: one rectangle for
  // each of the three cells.
  run.window().invalidated.clear();
  run.display.timer(ValueDisplay::kRepaintTimer);
  EXPECT_EQ(run.window().invalidated.size(), 3u);
  RecordingCanvas canvas({1000, 700});
  run.display.paint(canvas, {0, 0, 1000, 700});
  const auto texts = canvas.texts();
  // Each cell gives its label and then its text. The instrument line of the bus display is absent
  // here, and the page number is drawn even when there is only one page.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"p1 (bar)", cellValueText(cells[0], false), u"T1 (\u00B0C)", u"ERROR",
                                                 u"T2 (\u00B0C)", u"3.750", u" 1/1 "}));

  // Escape ends the run; the menu's Finish and a right click do the same.
  run.display.key({.key = Key::Escape});
  EXPECT_FALSE(run.display.open());
  EXPECT_FALSE(run.b.in.onlineActive);
  EXPECT_TRUE(run.main.opened[0].host->closed);
  EXPECT_TRUE(run.main.opened[0].host->timers.empty());
}

TEST(ValueDisplayDirect, EveryWayOutEndsTheRun) {
  // Each way needs a fresh run, since the one before it has ended and its window is closed.
  for (int way = 0; way < 3; ++way) {
    DirectRun run(sim::stativa27Bcd());
    run.b.ui.queueDialog(DirectSelectionDialogId, {{DialogAction::Kind::Press, IdOk}});
    run.display.show(run.main);
    ASSERT_TRUE(run.display.open());
    EXPECT_EQ(run.display.cells().size(), 1u);  // the kept mask: the first channel
    auto& w = run.main.opened.back();
    if (way == 0) { EXPECT_TRUE(w.view->command(ValueDisplay::kFinishDirect)); }
    if (way == 1) w.view->mouse({.action = MouseAction::Down, .button = MouseButton::Right});
    if (way == 2) RecordingWindowHost::userClose(w);
    EXPECT_FALSE(run.display.open()) << way;
    EXPECT_FALSE(run.b.in.onlineActive) << way;
    EXPECT_TRUE(w.host->closed) << way;
    if (way < 2) { EXPECT_TRUE(w.host->timers.empty()) << way; }  // a window the user closed is gone with its timers
  }
}

TEST(ValueDisplayDirect, RefusalsAndMessages) {
  {
    // Nothing chosen: 18, and the dialog stays for the next try.
    DirectRun run(sim::stativa27Bcd());
    // The first channel is ticked when the dialog opens, so it has to be unticked to reach the
    // refusal. Both presses of OK act on the same dialog, which is queued only once.
    run.b.ui.queueDialog(DirectSelectionDialogId, {{DialogAction::Kind::Uncheck, DisplayChannelFirst},
                                                   {DialogAction::Kind::Press, IdOk},
                                                   {DialogAction::Kind::Check, DisplayChannelFirst + 3},
                                                   {DialogAction::Kind::Press, IdOk}});
    run.display.show(run.main);
    EXPECT_EQ(run.b.shown(), std::vector<int>{kDisplayNoChannel});
    ASSERT_TRUE(run.display.open());
    // For a direct instrument this field holds the index in the channel list, here the fourth
    // entry.
    EXPECT_EQ(run.display.cells()[0].instrument, 3);
    run.display.timer(ValueDisplay::kDirectTimer);
    EXPECT_EQ(cellValueText(run.display.cells()[0], true), u"ON");  // "E4" is a switch
    // A second ShowValues while it runs does nothing.
    run.display.show(run.main);
    EXPECT_EQ(run.main.opened.size(), 1u);
  }
  {
    // An instrument that does not answer the probe: 85, no dialog.
    sim::SimInstrument mute = sim::stativa27Bcd();
    // Only value requests are silenced. The connect in DirectRun still succeeds, so the probe is
    // the first thing to fail.
    mute.silentFrom = 0;
    DirectRun run(mute);
    run.display.show(run.main);
    EXPECT_EQ(run.b.shown(), std::vector<int>{kDisplayNotPossible});
    EXPECT_TRUE(run.b.ui.dialogsRun.empty());
    EXPECT_FALSE(run.display.open());
  }
  {
    DirectRun run(sim::stativa27Bcd());
    instrument::disconnectInstrument(run.b.in);
    run.display.show(run.main);
    EXPECT_EQ(run.b.shown(), std::vector<int>{kDisplayNotConnected});
  }
  {
    // The probe is answered but the channel list is not: 5, and the instrument is no longer
    // taken for connected.
    sim::SimInstrument noList = sim::stativa27Bcd();
    // The connect and the probe work as usual; only the channel list stays unanswered, which is
    // later than in the case above.
    noList.answersChannelList = false;
    DirectRun run(noList);
    run.display.show(run.main);
    EXPECT_EQ(run.b.shown(), std::vector<int>{kDisplayNoAnswer});
    EXPECT_TRUE(run.b.ui.dialogsRun.empty());
    EXPECT_EQ(run.b.in.device.connected, 0);
    EXPECT_FALSE(run.display.open());
  }
}

// 17 channels on a bus of six instruments, one falling silent and coming back.
TEST(ValueDisplayRs485, SeventeenChannelsPagesAndOffline) {
  SimBench b;
  std::vector<sim::SimInstrument> instruments;
  for (std::uint8_t a = 1; a <= 6; ++a) {
    std::vector<sim::SimChannel> ch = {{.letter = 'p', .number = 1}, {.letter = 'T', .number = 2}};
    // Five instruments with three channels and one with two make 5 * 3 + 2 = 17, one more than the
    // 16 that fit on a page.
    if (a != 6) ch.push_back({.letter = 'v', .number = 3});
    instruments.push_back(sim::parivo(a, ch));
  }
  instruments[2].silentFrom = 1;  // address 3: the second request on goes unanswered ...
  instruments[2].silentCount = 5;  // ... five times, then it answers again
  auto& bus = b.make(sim::Rs485BusPeer(instruments));
  b.use(LinkInterface::Rs485);
  b.in.link.settings.highestRs485Address = 6;
  b.language.switchTo(lang::English, nullptr, b.log);
  ASSERT_EQ(instrument::connectInstrument(b.in, false), 0);
  ASSERT_EQ(b.in.bus.channels, 17);

  instrument::Rs485Configuration config;
  DisplayChoices choices;
  ValueDisplay display(b.in, config, choices);
  RecordingWindowHost main({1000, 700});
  // Each instrument takes three places in the dialog, so place 3 is the first channel of address
  // 2. Its label "p2" counts the 'p' channels over the whole bus, not within the instrument.
  b.ui.queueDialog(Rs485SelectionDialogId, {{DialogAction::Kind::Expect, DisplayBusChannelFirst + 3, u"p2"},
                                            {DialogAction::Kind::Check, DisplayLayoutFirst + 3},
                                            {DialogAction::Kind::Press, IdOk}});
  display.show(main);
  ASSERT_TRUE(display.open());
  ASSERT_EQ(display.cells().size(), 17u);
  EXPECT_EQ(display.pages(), 2);
  EXPECT_EQ(display.selection().busInstruments, 6);
  // The list for the online mode stops at 12 channels although 17 are shown. Four instruments with
  // three channels fill it, so its last entry is the third channel of address 4, whose mask bit is
  // 4.
  ASSERT_EQ(display.selection().onlineChannels.size(), 12u);
  EXPECT_EQ(display.selection().onlineChannels[11].address, 4);
  EXPECT_EQ(display.selection().onlineChannels[11].bit, 4);
  auto& window = *main.opened[0].host;
  EXPECT_EQ(window.timers.at(ValueDisplay::kRs485Timer), 200);
  EXPECT_EQ(window.timers.at(ValueDisplay::kRepaintTimer), 500);

  // Returns copies, so the counters it gives are those at the time of the call; it must be called
  // again after more timer ticks.
  auto cellsOf = [&](int address) {
    std::vector<DisplayCell> out;
    for (const auto& c : display.cells())
      if (c.address == address) out.push_back(c);
    return out;
  };
  // Cycles over the six instruments: address 3 answers once, then misses five times.
  for (int cycle = 0; cycle < 5; ++cycle)
    for (int i = 0; i < 6; ++i) display.timer(ValueDisplay::kRs485Timer);
  int sRequests = 0;
  for (const auto& c : bus.stats.commands) sRequests += !c.empty() && c[0] == 's';
  // Five cycles of six make 30 requests. A missed answer is therefore not asked for again within
  // the same tick, and a silent instrument does not take turns from the others.
  EXPECT_EQ(sRequests, 30);
  const auto silent = cellsOf(3);
  ASSERT_EQ(silent.size(), 3u);
  for (const auto& c : silent) {
    EXPECT_EQ(c.misses, 4);
    EXPECT_EQ(cellValueText(c, false), u"OFFL.");
  }
  const auto talking = cellsOf(5);
  EXPECT_EQ(talking[0].misses, 0);
  // Request 4 (0-based) of address 5 on channel 1: the simulator's value plus four steps.
  EXPECT_NEAR(talking[1].value, 5.25f + 0.5f * 4, 1e-4);
  // The fifth miss, then the answer: values again.
  for (int i = 0; i < 6; ++i) display.timer(ValueDisplay::kRs485Timer);
  EXPECT_EQ(cellsOf(3)[0].misses, 5);
  for (int i = 0; i < 6; ++i) display.timer(ValueDisplay::kRs485Timer);
  // One answer clears all the misses at once. It is request 6 of this address, counted from 0,
  // because the unanswered ones count too: 3.0 + 0.5 * 6 = 6.
  EXPECT_EQ(cellsOf(3)[0].misses, 0);
  EXPECT_NEAR(cellsOf(3)[0].value, 3.0f + 0.5f * 6, 1e-4);

  // Page 2 shows the 17th cell alone; Page Down after the last page returns to the first.
  display.key({.key = Key::PageDown});
  EXPECT_EQ(display.page(), 1);
  RecordingCanvas canvas({1000, 700});
  display.paint(canvas, {0, 0, 1000, 700});
  EXPECT_EQ(canvas.of(RecordingCanvas::Op::Rectangle).size(), 1u);
  const auto texts = canvas.texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], u"T6");  // the sixth 'T' of the bus
  EXPECT_EQ(texts[2], u"Parivo:6");
  EXPECT_EQ(texts[3], u" 2/2 ");
  display.key({.key = Key::PageDown});
  EXPECT_EQ(display.page(), 0);
  // Page Up wraps as well: from the first page it goes to the last.
  display.key({.key = Key::PageUp});
  EXPECT_EQ(display.page(), 1);
  display.command(ValueDisplay::kFinishRs485);
  EXPECT_FALSE(b.in.onlineActive);
}

}  // namespace
}  // namespace korva::online

namespace korva::online {
namespace {

// A bus of two instruments with five channels in all, the last being a difference. It stops after
// connecting, so that a test can call the selection dialog without opening a display.
struct BusRun {
  SimBench b;
  instrument::Rs485Configuration config;
  DisplayChoices choices;
  BusRun() {
    b.make(sim::Rs485BusPeer({sim::parivo(1, {{.letter = 'p', .number = 1}, {.letter = 'T', .number = 2}}),
                              sim::parivo(2, {{.letter = 'p', .number = 1}, {.letter = 'p', .number = 2},
                                              {.letter = 'p', .number = 3, .difference = true}})}));
    b.use(LinkInterface::Rs485);
    b.in.link.settings.highestRs485Address = 2;
    b.language.switchTo(lang::English, nullptr, b.log);
    EXPECT_EQ(instrument::connectInstrument(b.in, false), 0);
  }
};

TEST(ValueDisplayRs485, TheSelectionStaysOpenOnAWrongVariableAndServesTheOnlineMode) {
  BusRun run;
  run.config.stations[0].channels[1].variable = u"Q";  // the instrument says "T"
  DisplaySelection out;
  // The first OK fails on the second channel of address 1, which is configured as "Q". Turning the
  // configuration off clears that conflict, so the second OK is accepted with the same channel
  // still ticked.
  run.b.ui.queueDialog(Rs485SelectionDialogId, {{DialogAction::Kind::Check, DisplayConfigurationYes},
                                                {DialogAction::Kind::Press, IdOk},
                                                {DialogAction::Kind::Check, DisplayConfigurationNo},
                                                {DialogAction::Kind::Uncheck, DisplayBusChannelFirst + 3},
                                                {DialogAction::Kind::Press, IdOk}});
  ASSERT_EQ(selectRs485Channels(run.b.in, run.config, kMaxDisplayCells, run.choices, out), IdOk);
  EXPECT_EQ(run.b.shown(), std::vector<int>{kDisplayWrongVariable});
  EXPECT_FALSE(run.choices.useConfiguration);
  // Address 2's first channel left out: its mask is rebuilt from the boxes.
  EXPECT_EQ(run.b.in.bus.records[1].channelMask, 0b110);
  ASSERT_EQ(out.cells.size(), 4u);
  EXPECT_EQ(out.busInstruments, 2);

  // The RS485 online mode's limit: no layout choice, and the third channel needs both others.
  run.b.ui.messages.clear();
  bool layoutsDisabled = true;
  run.b.ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) {
    for (int k = 0; k < 6; ++k) layoutsDisabled = layoutsDisabled && !d.isEnabled(DisplayLayoutFirst + k);
  };
  // The dialog opens with the mask 0b110 kept from the first selection. The first OK is refused
  // because the difference lacks channel 1 of address 2; ticking that channel makes all five
  // valid.
  run.b.ui.queueDialog(Rs485SelectionDialogId, {{DialogAction::Kind::Press, IdOk},
                                                {DialogAction::Kind::Check, DisplayBusChannelFirst + 3},
                                                {DialogAction::Kind::Press, IdOk}});
  ASSERT_EQ(selectRs485Channels(run.b.in, run.config, kRs485OnlineChannels, run.choices, out), IdOk);
  EXPECT_TRUE(layoutsDisabled);
  EXPECT_EQ(run.b.shown(), std::vector<int>{kDisplayTooManyChannels});
  ASSERT_EQ(out.onlineChannels.size(), 5u);
  EXPECT_EQ(out.onlineChannels[4].address, 2);
  EXPECT_EQ(out.onlineChannels[4].bit, 4);
}

}  // namespace
}  // namespace korva::online
