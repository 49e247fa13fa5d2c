/*
 * Turns an instrument's channel list and the entries of a dialog into a checked parameter set for
 * an online recording, and codes that set as a start command or a stored file. The list has to be
 * read first, because checkOnlineParameters looks up each row's designation in it to build the
 * channel mask. Interval, row limit, mask and positions are derived in that check alone; presets
 * and the stored file supply just the dialog's own entries.
 */
#include "korva/online/online_parameters.h"

#include <algorithm>

#include "korva/instrument/instrument.h"
#include "korva/instrument/readout.h"
#include "korva/le.h"
#include "korva/online/online_run.h"
#include "korva/text.h"

namespace korva::online {

using instrument::DeviceInfo;
using instrument::LinkInterface;
namespace device = instrument::device;

namespace {

constexpr std::size_t kVariablesLimit = 300;
constexpr std::size_t kUnitLimit = 8;
constexpr std::uint32_t kNarrowRowLimit = 65535;

std::u16string padded(std::u16string d) {
  while (d.size() < 3) d.push_back(u' ');
  return d;
}

// A NUL-terminated text from `at`; `at` moves past the NUL (or to the end).
std::u16string nulText(std::span<const std::uint8_t> p, std::size_t& at, char16_t (*map)(std::uint8_t)) {
  std::u16string t;
  while (at < p.size() && p[at] != 0) t.push_back(map(p[at++]));
  // A text cut off by the end of the span has no NUL to skip; `at` then equals the size, which
  // ends the caller's loop.
  if (at < p.size()) ++at;
  return t;
}

// Takes unsigned digits between optional blanks; a sign, a point or an inner blank refuses the
// text. At most nine digits keep the value below 10^9. After a refusal `value` may hold a partial
// number.
bool parseNumber(std::u16string_view text, std::int64_t& value) {
  std::u16string_view t = text;
  while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
  if (t.empty() || t.size() > 9) return false;
  value = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return true;
}

}  // namespace

// Each pass uses up at least one byte, so the loop ends even on a damaged list. The form of an
// entry depends on the device data, which must be filled in beforehand.
std::vector<ChannelEntry> parseChannelList(const DeviceInfo& d, std::span<const std::uint8_t> p) {
  std::vector<ChannelEntry> list;
  const bool withUnit = d.extendedIdentification || d.type == device::Stativa41;
  std::size_t at = 0;
  while (at < p.size() && list.size() < kMaxListChannels) {
    ChannelEntry e;
    if (d.extendedIdentification) {
      e.designation = padded(nulText(p, at, instrument::designationCharacter));
    } else {
      std::uint8_t letter = p[at++];
      if (letter == 0xC8) letter = 0xDE;
      e.designation.push_back(static_cast<char16_t>(letter));
      std::uint8_t number = at < p.size() ? p[at++] : ' ';
      if (number == ' ') {
        e.designation.push_back(u'1');
      } else if (number > '9') {
        // Numbers from ten on continue the character table after '9': ':' (58) gives '1' and then
        // 58 - 10 = 48, which is '0', so "10".
        e.designation.push_back(u'1');
        e.designation.push_back(static_cast<char16_t>(number - 10));
      } else {
        e.designation.push_back(static_cast<char16_t>(number));
      }
      e.designation = padded(e.designation);
    }
    if (withUnit) e.unit = nulText(p, at, instrument::unitCharacter);
    // The cut comes after `at` has passed the whole unit, so a long unit does not shift the next
    // entry.
    if (e.unit.size() > kUnitLimit) e.unit.resize(kUnitLimit);
    list.push_back(std::move(e));
  }
  return list;
}

int dialogChannelCount(const DeviceInfo& d) {
  if (d.type == device::Tascora13) return 5;
  int n = d.adChannels + d.frequencyChannels + d.dioChannels;
  if (d.type == device::Stativa33) n += 14;
  if (d.type == device::Stativa43) n += 8;
  return std::clamp(n, 0, kMaxListChannels);
}

std::u16string availableVariables(std::span<const ChannelEntry> list) {
  std::u16string t;
  for (const ChannelEntry& e : list) {
    t += trimRight(e.designation);
    if (!e.unit.empty()) t += u" [" + e.unit + u"]";
    t += u"  ";
  }
  if (t.size() > kVariablesLimit) t.resize(kVariablesLimit);
  return trimRight(t);
}

// Identifies the instrument before asking for the list, because parseChannelList chooses the entry
// form from the device data. Returns 0, or a message code with the list emptied and the device
// marked as not connected.
int readChannelList(instrument::Instrument& in, std::vector<ChannelEntry>& list) {
  instrument::LinkCursor cursor(in.ui);
  instrument::identifyInstrument(in);
  in.link.command[0] = 'K';
  int r = in.link.transact(1, 2000);
  if (r <= 2) {
    in.device.connected = 0;
    instrument::updateTitle(in);
    list.clear();
    return kMsgNoAnswer;
  }
  // The first and last bytes of the answer are not part of the list: 12 bytes received leave 10,
  // starting at index 1.
  list = parseChannelList(in.device, std::span<const std::uint8_t>(in.link.answer.data() + 1, static_cast<std::size_t>(r - 2)));
  if (in.device.type == device::Parivo) in.device.adChannels = static_cast<std::uint8_t>(list.size());
  return 0;
}

bool wideStream(const DeviceInfo& d) { return d.type == device::Stativa33 || d.type == device::Stativa43; }

// A scan factor of 25 means 25 ms on a wide stream and 250 ms elsewhere.
std::uint32_t factorUnitMs(const DeviceInfo& d) { return wideStream(d) ? 1 : 10; }

std::uint32_t minimumInterval(const DeviceInfo& d, LinkInterface via) {
  return via == LinkInterface::Usb ? d.minIntervalUsb : d.minIntervalRs232;
}

OnlineParameters parametersFromPresets(const OnlinePresets& presets) {
  OnlineParameters p;
  p.monitoringTime = presets.monitoringTime;
  p.scanFactor = presets.scanFactor;
  p.variableMode = presets.xAxis == XAxisPreset::Variable;
  p.xAxisChannel = std::clamp(presets.xAxisChannel, 0, kMaxListChannels - 1);
  p.scale = presets.scale;
  p.grid = presets.grid;
  p.zeroLine = presets.zeroLine;
  p.showValues = presets.showValues;
  for (std::size_t i = 0; i < kOnlinePresetChannels && i < kMaxListChannels; ++i) {
    p.selected[i] = presets.channels[i].selected;
    p.displayFrom[i] = presets.channels[i].displayFrom;
    p.displayTo[i] = presets.channels[i].displayTo;
  }
  return p;
}

// Returns 0 for an unlimited recording. The added row is the one at time zero: 1 minute at 1000 ms
// gives 60 + 1 = 61. The product is formed in 64 bits, since from 71583 minutes on it no longer
// fits in 32.
std::uint32_t rowLimitFor(std::uint32_t minutes, std::uint32_t intervalMs) {
  if (minutes == 0 || intervalMs == 0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(minutes) * 60000 / intervalMs + 1);
}

// Returns 0 or the code of the first rule broken. `p` is filled in along the way, so after a
// refusal it holds a mixture of new and earlier values.
int checkOnlineParameters(const CheckInput& in, OnlineParameters& p) {
  const DeviceInfo& d = in.device;
  const int rows = std::clamp(in.rows, 0, kMaxListChannels);
  // A row without a designation in the list cannot be recorded.
  auto designationOf = [&](int row) -> std::u16string {
    return row < static_cast<int>(in.list.size()) ? in.list[static_cast<std::size_t>(row)].designation : u"-";
  };
  for (int row = 0; row < kMaxListChannels; ++row)
    if (row >= rows || trimRight(designationOf(row)) == u"-") p.selected[static_cast<std::size_t>(row)] = false;
  if (p.variableMode && (p.xAxisChannel < 0 || p.xAxisChannel >= rows || !p.selected[static_cast<std::size_t>(p.xAxisChannel)]))
    return kMsgVariableMode;
  if (in.checkName)
    if (int code = in.checkName()) return code;
  std::int64_t minutes = 0, factor = 0;
  // A monitoring time of 0 passes here and leads to a row limit of 0, which means no limit.
  if (!parseNumber(in.monitoringText, minutes) || minutes > kMaxMonitoringMinutes || !parseNumber(in.factorText, factor) ||
      factor < 1 || factor > 250)
    return kMsgBadTimes;
  p.monitoringTime = static_cast<std::int32_t>(minutes);
  p.scanFactor = static_cast<std::int32_t>(factor);
  p.intervalMs = static_cast<std::uint32_t>(factor) * factorUnitMs(d);
  if (p.intervalMs < minimumInterval(d, in.via)) return kMsgIntervalTooShort;
  int selected = 0;
  for (int row = 0; row < rows; ++row) selected += p.selected[static_cast<std::size_t>(row)] ? 1 : 0;
  if (selected > kMaxOnlineChannels) return kMsgTooManyChannels;
  if (selected == 0) return kMsgNoChannel;
  if (p.variableMode && selected < 2) return kMsgVariableMode;
  p.rowLimit = rowLimitFor(static_cast<std::uint32_t>(minutes), p.intervalMs);
  // Other types get the row count in 16 bits. At one row a second, 1092 minutes give 65521 rows
  // and pass, while 1093 give 65581 and are refused.
  if (p.rowLimit > kNarrowRowLimit && !wideStream(d)) return kMsgRowLimit;
  // The mask: each checked row's designation found in the list.
  p.mask = 0;
  p.positions.clear();
  for (int row = 0; row < rows; ++row) {
    if (!p.selected[static_cast<std::size_t>(row)]) continue;
    std::u16string designation = designationOf(row);
    int position = row;
    // The first match counts, so rows with equal designations share one bit.
    for (std::size_t i = 0; i < in.list.size(); ++i)
      if (in.list[i].designation == designation) {
        position = static_cast<int>(i);
        break;
      }
    p.mask |= 1u << position;
  }
  // Reading the mask from bit 0 upwards puts the positions in ascending order: mask 0x0B gives 0,
  // 1, 3.
  for (int i = 0; i < kMaxListChannels; ++i)
    if (p.mask & (1u << i)) p.positions.push_back(i);
  p.fast = p.intervalMs < 10 && (d.featureFlags & 0x10) != 0;
  if (p.fast) {
    const int n = p.channels();
    const std::uint32_t iv = p.intervalMs;
    if ((n > 3 && iv <= 1) || (n > 6 && iv <= 2) || (n > 9 && iv <= 3)) {
      // The integer divisions come before the multiplication: 4 channels at 1 ms give 2000000 / 4
      // / 1000 / 60 = 8 minutes. In this range an unlimited recording is refused too.
      std::uint32_t limit = static_cast<std::uint32_t>(2000000 / n / 1000 / 60) * iv;
      if (minutes == 0 || minutes > limit) return kMsgMonitoringTooLong;
    }
    if (!in.askReady || in.askReady() != 0) return kMsgNotReady;
  }
  return 0;
}

// Returns the length written, which varies: 15 bytes for up to 16 channels on a narrow stream, 22
// for more than 16 on a wide one.
int encodeStartCommand(const DeviceInfo& d, std::uint32_t mask, std::uint32_t intervalMs, std::uint32_t rows,
                       instrument::CommandBuffer& c) {
  std::size_t at = 0;
  c[at++] = 'S';
  le::put16(c, at, static_cast<std::uint16_t>(mask & 0xFFFF));
  at += 2;
  if (d.channelTotal > 16) {
    le::put16(c, at, static_cast<std::uint16_t>(mask >> 16));
    at += 2;
  }
  // 250 ms is sent as 25 unless the device has extended identification.
  std::uint32_t interval = d.extendedIdentification ? intervalMs : intervalMs / 10;
  if (wideStream(d)) {
    le::put32(c, at, interval);
    le::put32(c, at + 4, rows);
    at += 8;
    c[at++] = 'A';
  } else {
    // Values that are too large saturate at 65535; a plain cast would keep the low 16 bits and
    // could send a small number.
    le::put16(c, at, static_cast<std::uint16_t>(std::min<std::uint32_t>(interval, 0xFFFF)));
    le::put16(c, at + 2, static_cast<std::uint16_t>(std::min<std::uint32_t>(rows, 0xFFFF)));
    at += 4;
  }
  for (int i = 0; i < 8; ++i) c[at++] = 0;
  return static_cast<int>(at);
}

// Channel k has its flag at 38 + k and its range at 86 + 8k, so channel 2 uses byte 40 and bytes
// 102 to 109. decodeOnl reads the same offsets, and both must change together.
std::array<std::uint8_t, kOnlFileSize> encodeOnl(const OnlineParameters& p) {
  std::array<std::uint8_t, kOnlFileSize> b{};
  le::put32(b, 0, static_cast<std::uint32_t>(p.scanFactor));
  le::put32(b, 4, static_cast<std::uint32_t>(p.monitoringTime));
  le::put32(b, 8, static_cast<std::uint32_t>(p.variableMode ? kXAxisVariableCode : kXAxisTimeCode));
  le::put32(b, 12, static_cast<std::uint32_t>(p.xAxisChannel));
  le::put32(b, 16, p.scale ? 1 : 0);
  le::put32(b, 20, p.grid ? 1 : 0);
  le::put32(b, 24, p.showValues ? 1 : 0);
  b[28] = p.zeroLine ? 1 : 0;
  for (int i = 0; i < kOnlChannels; ++i) {
    const bool have = i < kMaxListChannels;
    const auto k = static_cast<std::size_t>(i);
    b[38 + k] = have && p.selected[k] ? 1 : 0;
    le::put32(b, 86 + 8 * k, static_cast<std::uint32_t>(have ? p.displayFrom[k] : 0));
    le::put32(b, 90 + 8 * k, static_cast<std::uint32_t>(have ? p.displayTo[k] : 100));
  }
  return b;
}

// A buffer that is too short is refused before `p` is touched. Rows from `channels` on keep what
// they had.
bool decodeOnl(std::span<const std::uint8_t> b, int channels, OnlineParameters& p) {
  if (b.size() < kOnlFileSize) return false;
  p.scanFactor = static_cast<std::int32_t>(le::u32(b, 0));
  p.monitoringTime = static_cast<std::int32_t>(le::u32(b, 4));
  p.variableMode = static_cast<std::int32_t>(le::u32(b, 8)) == kXAxisVariableCode;
  p.xAxisChannel = std::clamp(static_cast<std::int32_t>(le::u32(b, 12)), 0, kMaxListChannels - 1);
  p.scale = le::u32(b, 16) != 0;
  p.grid = le::u32(b, 20) != 0;
  p.showValues = le::u32(b, 24) != 0;
  p.zeroLine = b[28] != 0;
  for (int i = 0; i < std::min(channels, kMaxListChannels); ++i) {
    const auto k = static_cast<std::size_t>(i);
    p.selected[k] = b[38 + k] == 1;
    p.displayFrom[k] = static_cast<std::int32_t>(le::u32(b, 86 + 8 * k));
    p.displayTo[k] = static_cast<std::int32_t>(le::u32(b, 90 + 8 * k));
  }
  return true;
}

}  // namespace korva::online
