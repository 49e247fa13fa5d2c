// The two linearisation tables a Parivo holds for its channels: the 3-byte number of the "L"
// commands, the table as the dialog edits it, the commands "LR", "LW", "LD" and the dialog.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korva/dialog.h"

namespace korva::instrument {

struct Instrument;
struct DeviceInfo;

inline constexpr int LinearisationDialogId = 219;
inline constexpr int kLinearisationHelpContext = 213;
inline constexpr int kLinearisationPairs = 10;
inline constexpr int kLinearisationValues = 2 * kLinearisationPairs;

// Messages of the linearisation.
enum LinearisationMessage : int {
  kLinNoChannelsMessage = 5,    // no channel list: the instrument is no longer connected
  kLinNotAnsweredMessage = 82,  // "LR" unanswered, "LW"/"LD" not sent
  kLinNotConnectedMessage = 108,
  kLinEmptyTableMessage = 120,
  kLinNotEncodableMessage = 154,  // a value with more integer digits than the number holds
};

enum LinearisationControl : int {
  LinChannelGroup = 2620,
  LinChannel1 = 2621,
  LinChannel2 = 2622,
  LinTypeGroup = 2623,
  LinAnalog = 2624,
  LinDigital = 2625,
  LinTableGroup = 2626,
  LinActualHeading = 2627,
  LinReferenceHeading = 2628,
  LinFirstField = 2630,  // actual i at 2630 + 2i, reference i at 2631 + 2i
  LinEndValueLabel = 2650,
  LinEndValue = 2651,
  LinAddressLabel = 2652,
  LinAddress = 2653,
  LinRead = 2654,
  LinWrite = 2655,
  LinDelete = 2656,
  LinClose = 2657,
};

// One channel's table: actual 1, reference 1, actual 2, ...; the end value of an analogue
// channel; the heading (designation and unit) the digital mode shows.
struct LinearisationTable {
  std::array<float, kLinearisationValues> values{};
  float endValue = 0;
  std::u16string heading;
};

// The value as the instrument's number: sign, digits before and after the point, four BCD
// digits; the text is that of "%-6.3f" cut to five characters. nullopt when the value has no
// such text (not a number, or more integer digits than five characters hold).
std::optional<std::array<std::uint8_t, 3>> encodeLinearisationNumber(float value);
// A fifth integer digit (digit count above 4) multiplies by 10, except for an end value.
double decodeLinearisationNumber(std::span<const std::uint8_t, 3> number, bool endValue = false);

// Before writing: leading pairs whose actual value is 0 move out (at most 9), then the pairs
// are sorted by actual value up to the first pair whose actual value is 0. False: the table
// is empty.
bool prepareLinearisationTable(LinearisationTable& table);

// An entry of the channel list ("K") as the dialog labels its channels.
struct LinearisationChannel {
  std::u16string designation;  // padded with blanks to 3 characters
  std::u16string unit;
};
// At most the first two entries of a "K" payload. With extended identification an entry is a
// NUL-terminated designation (and a unit), else a letter and a number character; on the bus
// (`rs485`) it is the letter, a byte with the channel number and two texts (unit, comment).
std::vector<LinearisationChannel> parseLinearisationChannels(std::span<const std::uint8_t> payload,
                                                             const DeviceInfo& device, bool rs485);

// Whether the identified instrument keeps linearisation tables (the menu command's rule).
bool hasLinearisation(const DeviceInfo& device);

// "LR", "LW" or "LD" for channel 0 or 1 of the connected instrument (on RS485 at `address`):
// 0, 82 (unanswered or not sent) or 154 (a value the number cannot hold, nothing sent).
// "LR" fills the table (all 0 when unanswered); "LD" clears it before sending.
int linearisationCommand(Instrument& in, char letter, int channel, LinearisationTable& table, std::uint8_t address = 0);

const DialogTemplate& linearisationTemplate();

// "&Linearisation": 0, or the message shown.
int editLinearisation(Instrument& in);

}  // namespace korva::instrument
