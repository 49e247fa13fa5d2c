// The value display ("Display reading"): a grid of large numeric cells, one per chosen channel,
// refreshed by periodic value requests "s", page by page when there are more channels than cells.
// It works with a directly connected instrument and with the instruments of an RS485 bus.
//
// The pieces are pure where they can be (the request bytes, the answer groups, the cell texts,
// the layout, the fonts, the drawing), and `ValueDisplay` runs them against the instrument's
// link from its window's timers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korva/canvas.h"
#include "korva/dialog.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/rs485_config.h"
#include "korva/online/online_parameters.h"
#include "korva/online/rs485_online.h"
#include "korva/window_host.h"

namespace korva::online {

inline constexpr int kMaxDisplayCells = 96;
inline constexpr int kMaxDisplayListChannels = 16;  // check boxes of the direct selection
inline constexpr int kRs485OnlineChannels = 12;
inline constexpr int kOfflineAfterMisses = 3;  // more misses than this show "OFFL."
inline constexpr int kMaxMisses = 10;

// Messages of the value display.
enum DisplayMessage : int {
  kDisplayNoAnswer = 5,
  kDisplayNoChannel = 18,
  kDisplayNotPossible = 85,
  kDisplayNotConnected = 108,
  kDisplayTooManyChannels = 116,
  kDisplayWrongVariable = 119,
};

// One cell of the display, in selection order.
struct DisplayCell {
  std::uint8_t misses = 0;       // RS485: consecutive unanswered requests, up to 10
  std::uint8_t address = 0;      // RS485 bus address; 0 on a direct line
  std::uint8_t instrument = 0;   // RS485: index in the bus table; direct: index in the channel list
  std::uint8_t channel = 1;      // RS485: 0..2; direct: 1
  std::uint16_t status = 0;      // 0: `value` is shown; else the instrument's status word
  float value = 0;
  bool pending = false;          // changed since it was last drawn
};

// An entry of the instrument's channel list ("K"), as the online mode reads it.
using ListChannel = ChannelEntry;

// How a list channel is labelled: the designation, and its unit in brackets when it has one.
std::u16string listChannelLabel(const ListChannel& channel);

// The six layouts: cells per page 4, 9, 12, 16, 25, 30.
inline constexpr std::array<int, 6> kLayoutChoices = {4, 9, 12, 16, 25, 30};
struct LayoutShape {
  int columns = 2;
  int perPage = 4;
  double rowDivisor = 2.0;
  double fontDivisor = 2.5;
};
// The shape of a layout choice; an unknown choice is the first.
LayoutShape layoutShape(int choice);

struct CellLayout {
  int columns = 0, perPage = 0, pages = 1;
  int width = 0, height = 0;
  std::vector<Rect> rects;  // the cells of the page, row by row
};
// LayoutCells: the cells of `page` (0-based) of `cells` cells in the client rectangle.
CellLayout layoutCells(const Rect& client, int choice, int cells, int page);

struct DisplayFonts {
  Font value, label, small, tiny;
};
// CreateDisplayFonts from the view's height.
DisplayFonts createDisplayFonts(int viewHeight, int choice);

// The value text of a cell: the value cut to five characters (six with a sign), the ON/OFF of a
// switch channel, or the status word's word; "OFFL." after more than three misses.
std::u16string cellValueText(const DisplayCell& cell, bool switchChannel);
// The letters a bus channel is known by and its occurrence number: "p1", "dq2".
std::u16string busChannelLabel(std::u16string_view designation, int occurrence);

// "s" with the selection mask: bytes 31..24 and 23..16 when the channel total exceeds 16, then
// 15..8 when the list has more than 8 entries, then 7..0; then 'M'. Returns the length.
int buildValueRequest(std::span<std::uint8_t> out, std::uint32_t mask, int channelTotal, int listEntries);
// The probe "s" for the first channel: a mask of 1, 2 or 4 bytes by the channel total; a
// Stativa 31 always sends 's', 1, 'M'.
int buildProbeRequest(std::span<std::uint8_t> out, int channelTotal, std::uint16_t deviceType);

// One 3-byte group of an answer: a value (first byte nonzero) or a status word.
void applyGroup(DisplayCell& cell, std::span<const std::uint8_t, 3> group, int valueFormat);
// The groups of `payload` into `cells` in order; only whole groups and at most one per cell.
// Returns the groups taken.
int applyAnswer(std::span<DisplayCell> cells, std::span<const std::uint8_t> payload, int valueFormat);

// What the display keeps between openings.
struct DisplayChoices {
  std::uint32_t selectionMask = 1;
  int layoutChoice = 9;
  bool useConfiguration = false;
};

// What a channel selection gives.
struct DisplaySelection {
  std::vector<DisplayCell> cells;
  std::vector<ListChannel> list;  // direct: the instrument's channel list
  std::vector<BusChannel> onlineChannels;  // the RS485 online channel list: the first 12 chosen
  int busInstruments = 0;  // RS485 instruments with a chosen channel
};

inline constexpr int DirectSelectionDialogId = 180;
inline constexpr int Rs485SelectionDialogId = 229;
inline constexpr int kDisplayHelp = 206;
enum DisplayControl : int {
  DisplayChannelFirst = 3800,       // 16 check boxes of the direct selection
  DisplayLayoutLabel = 3820,        // "Maximum number displays per page:"
  DisplayLayoutFirst = 3821,        // six radio buttons 4 .. 30
  DisplayConfigurationLabel = 3830, // "Use data of defined configuration?:"
  DisplayConfigurationNo = 3831,
  DisplayConfigurationYes = 3832,
  DisplayGroupFirst = 3833,         // four group boxes "Instruments 1 to 8" ...
  DisplayAddressFirst = 3840,       // 31 address labels
  DisplayBusChannelFirst = 3880,    // 93 check boxes: (address - 1) * 3 + channel
};

const DialogTemplate& directSelectionTemplate();
const DialogTemplate& rs485SelectionTemplate();

// SelectDisplayChannels over the channel list: the dialog (IdOk with `out` filled, or IdCancel).
int selectDisplayChannels(instrument::Instrument& in, const std::vector<ListChannel>& list, DisplayChoices& choices,
                          DisplaySelection& out);
// SelectRs485Channels with its limit (96 for the display, 12 for the RS485 online mode); the
// instrument table's channel masks are rebuilt from the choice.
int selectRs485Channels(instrument::Instrument& in, const instrument::Rs485Configuration& config, int limit,
                        DisplayChoices& choices, DisplaySelection& out);
// The checks of the RS485 selection, last failing one wins: 0 or the message.
struct BusChoice {
  std::uint8_t address = 0;
  int instrument = 0;  // index in the bus table
  std::array<bool, 3> chosen{};
};
int checkRs485Choice(const instrument::Rs485Bus& bus, const instrument::Rs485Configuration& config,
                     std::span<const BusChoice> choice, int limit, bool useConfiguration);

// The label drawn in a cell.
std::u16string cellLabel(const DisplayCell& cell, const DisplaySelection& selection, const instrument::Rs485Bus& bus,
                         const instrument::Rs485Configuration& config, bool useConfiguration);

// Draws the cells of the current page and the page number (DrawCells).
struct DrawRequest {
  Rect client;
  int choice = 9;
  int page = 0;
  bool rs485 = false;
  std::span<const DisplayCell> cells;
  std::span<const std::u16string> labels;   // one per cell
  std::span<const char> switchChannels;      // one per cell: nonzero for an ON/OFF channel
};
void drawCells(Canvas& canvas, const DrawRequest& request);

// The value display while its window is open: the cells, the page, the polling position.
class ValueDisplay final : public View {
 public:
  ValueDisplay(instrument::Instrument& in, const instrument::Rs485Configuration& config, DisplayChoices& choices);

  // ShowValues: the checks, the probe, the selection and the window, which `host` opens.
  void show(WindowHost& host);
  bool open() const { return host_ != nullptr; }
  // The timers' work: one value request (direct or one bus instrument), and the repaint of
  // what changed.
  void requestValues();
  void requestRs485Values();
  void repaintPending();
  // SwitchPage: Page Down and Page Up.
  void switchPage(bool down);
  void finish();

  int page() const { return page_; }
  int pages() const;
  const std::vector<DisplayCell>& cells() const { return selection_.cells; }
  const DisplaySelection& selection() const { return selection_; }
  // For a test that sets up a display without its dialogs.
  void start(WindowHost& host, DisplaySelection selection, bool rs485);

  // View
  void paint(Canvas& canvas, const Rect& area) override;
  void key(const KeyEvent& key) override;
  void mouse(const MouseEvent& mouse) override;
  void timer(int timer) override;
  bool command(int command) override;
  void closed() override;

  static constexpr int kRepaintTimer = 1;
  static constexpr int kRs485Timer = 2;
  static constexpr int kDirectTimer = 3;
  static constexpr int kFinishDirect = 32841;
  static constexpr int kFinishRs485 = 32866;

 private:
  void stop();
  int nextBusInstrument(int after) const;
  bool onPage(std::size_t cell) const;

  instrument::Instrument& in_;
  const instrument::Rs485Configuration& config_;
  DisplayChoices& choices_;
  WindowHost* host_ = nullptr;
  DisplaySelection selection_;
  std::vector<std::u16string> labels_;
  std::vector<char> switches_;
  bool rs485_ = false;
  int page_ = 0;
  int busInstrument_ = 0;  // the bus table index polled next
  std::size_t busCell_ = 0;  // the first cell of that instrument
  Size client_{};
};

}  // namespace korva::online
