// The parameters of an online run: the instrument's channel list ("K"), the checks of the
// parameter dialog, the "S" command that starts the stream, and the ONL configuration file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korva/instrument/device_info.h"
#include "korva/instrument/link_settings.h"
#include "korva/instrument/transport.h"
#include "korva/online/online_presets.h"

namespace korva::instrument {
struct Instrument;
}

namespace korva::online {

inline constexpr int kMaxListChannels = 32;  // entries of the instrument's channel list
inline constexpr int kBytesPerValue = 3;     // one BCD value per channel in a stream row
inline constexpr int kRowCommand = 1024;      // a stream row waits in the ring
inline constexpr int kRowBlockCommand = 1028;  // a USB row block waits
inline constexpr std::int32_t kXAxisTimeCode = 1268;
inline constexpr std::int32_t kXAxisVariableCode = 1269;
inline constexpr std::uint32_t kMaxMonitoringMinutes = 1440;

// The messages of the online mode.
enum OnlineMessage : int {
  kMsgNoAnswer = 5,
  kMsgNoChannel = 18,
  kMsgIntervalTooShort = 26,
  kMsgRowLimit = 48,
  kMsgCannotStream = 85,
  kMsgNotConnected = 108,
  kMsgTooManyChannels = 116,
  kMsgMonitoringTooLong = 128,
  kMsgNotReady = 129,
  kMsgBadTimes = 142,         // monitoring time or scanning factor not a number in range
  kMsgVariableMode = 143,     // variable mode without its channel or without a second channel
  kMsgRecordingFailed = 144,  // the file could not be written: the run was ended
  kMsgBadVariables = 145,     // "Measure": a variable not in the instrument's list
  kMsgBadRate = 146,          // "Measure": scanning rate or number of records out of range
};

// One entry of the instrument's channel list: designation padded with blanks to three
// characters ("-" when the entry is missing) and unit (at most 8 characters, may be empty).
struct ChannelEntry {
  std::u16string designation;
  std::u16string unit;
  bool operator==(const ChannelEntry&) const = default;
};

// The "K" answer's payload as this instrument lays it out.
std::vector<ChannelEntry> parseChannelList(const instrument::DeviceInfo& device, std::span<const std::uint8_t> payload);
// Rows of the parameter dialog: AD + frequency + DIO channels (+14 on a Stativa 33, +8 on a
// Stativa 43, exactly 5 on a Tascora 13), at most 32.
int dialogChannelCount(const instrument::DeviceInfo& device);
// "Available variables:": designation and unit of every entry, at most 300 characters.
std::u16string availableVariables(std::span<const ChannelEntry> list);

// Identifies the instrument again and asks "K". 0, or 5 (the instrument is then marked not connected).
int readChannelList(instrument::Instrument& in, std::vector<ChannelEntry>& list);

// The Stativa 33 and 43 take u32 intervals and row counts, 'A', and count the factor in ms.
bool wideStream(const instrument::DeviceInfo& device);
std::uint32_t factorUnitMs(const instrument::DeviceInfo& device);
// The instrument's minimum online interval on this interface (USB value on USB).
std::uint32_t minimumInterval(const instrument::DeviceInfo& device, instrument::LinkInterface via);

struct OnlineParameters {
  std::int32_t monitoringTime = 1;  // minutes, 0 = until stopped
  std::int32_t scanFactor = 5;
  std::uint32_t intervalMs = 0;
  std::uint32_t rowLimit = 0;  // 0 = endless
  bool variableMode = false;
  int xAxisChannel = 0;  // position in the channel list in variable mode
  bool scale = false, grid = false, showValues = false, zeroLine = false;
  std::array<bool, kMaxListChannels> selected{};
  std::array<std::int32_t, kMaxListChannels> displayFrom{};
  std::array<std::int32_t, kMaxListChannels> displayTo = [] {
    std::array<std::int32_t, kMaxListChannels> to{};
    to.fill(100);
    return to;
  }();
  // Filled by the checks: the channel mask and the recorded channels in mask order.
  std::uint32_t mask = 0;
  std::vector<int> positions;  // channel list positions, ascending
  bool fast = false;           // an interval below 10 ms on a fast-online instrument

  int channels() const { return static_cast<int>(positions.size()); }
  int bytesPerRow() const { return kBytesPerValue * channels(); }
};

// The dialog's start values from the presets of KORVAmon_dlg.ini.
OnlineParameters parametersFromPresets(const OnlinePresets& presets);

// What the checks need to know besides the parameters.
struct CheckInput {
  const instrument::DeviceInfo& device;
  instrument::LinkInterface via;
  std::span<const ChannelEntry> list;
  int rows;                      // rows of the dialog (dialogChannelCount)
  std::u16string_view monitoringText;
  std::u16string_view factorText;
  std::function<int()> checkName;  // the file name step (0, a message, -1 silently refused); may be empty
  std::function<int()> askReady;   // "PSZ" for a fast run: 0 ready, else 129
};
// The checks of OK in their order; 0, a message number, or -1 (refused without a message).
// Fills interval, row limit, mask and positions.
int checkOnlineParameters(const CheckInput& input, OnlineParameters& p);

// The row limit: 0 without a monitoring time, else minutes * 60000 / interval + 1.
std::uint32_t rowLimitFor(std::uint32_t minutes, std::uint32_t intervalMs);

// The "S" command into `command`; returns its length.
int encodeStartCommand(const instrument::DeviceInfo& device, std::uint32_t mask, std::uint32_t intervalMs,
                       std::uint32_t rows, instrument::CommandBuffer& command);

// The ONL file (470 bytes).
inline constexpr std::size_t kOnlFileSize = 470;
inline constexpr int kOnlChannels = 48;
std::array<std::uint8_t, kOnlFileSize> encodeOnl(const OnlineParameters& p);
// Sets `p` from a file image; per-channel entries only for the first `channels` rows.
// False when the image is shorter than the file.
bool decodeOnl(std::span<const std::uint8_t> bytes, int channels, OnlineParameters& p);

}  // namespace korva::online
