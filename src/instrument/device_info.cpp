/*
 * Turns the payload of an identification answer into DeviceInfo fields, and a version number into
 * text. The caller picks the parser by the length of the answer: the short form yields version,
 * subtype and a type looked up from a letter, the long form fills the numeric fields from fixed
 * offsets and then the name. Both read their fixed part through a zero-padded copy, so a truncated
 * payload gives zeros instead of a read past its end.
 */
#include "korva/instrument/device_info.h"

#include <algorithm>
#include <array>

#include "korva/be.h"
#include "korva/instrument/models.h"
#include "korva/le.h"
#include "korva/text.h"

namespace korva::instrument {

namespace {

// The short answer: type character, version byte, subtype.
namespace shortid {
constexpr std::size_t Letter = 0, Version = 1, Subtype = 2, Size = 3;
}

// The long answer, before the model name.
namespace longid {
constexpr std::size_t Type = 0, Subtype = 2, Version = 4 /* big-endian */, TransmitBuffer = 6, ReceiveBuffer = 8,
                      MaxSeries = 10, TimeBase = 12, ValueFormat = 16, AddressWidth = 17, FeatureFlags = 18,
                      AdChannels = 19, Reserved = 20, FrequencyChannels = 21, FrequencyFormat = 22,
                      OtherChannels = 23, DioChannels = 24, MinIntervalRs232 = 25, MinIntervalUsb = 26, Name = 27;
}

// The first `N` bytes of an answer; missing ones count as 0.
template <std::size_t N>
std::array<std::uint8_t, N> head(std::span<const std::uint8_t> p) {
  std::array<std::uint8_t, N> h{};
  std::copy_n(p.begin(), std::min(p.size(), N), h.begin());
  return h;
}

}  // namespace

void applyShortIdentification(DeviceInfo& d, std::span<const std::uint8_t> payload) {
  const auto a = head<shortid::Size>(payload);
  // The single version byte takes the high half: 0x15 becomes 0x1500, which versionText shows as
  // 1.5.
  d.version = static_cast<std::uint16_t>(a[shortid::Version] << 8);
  d.subtype = a[shortid::Subtype];
  std::uint16_t code = modelCodeOfLetter(a[shortid::Letter]);
  // An unknown letter gives code 0 and leaves the type as it was.
  if (code != 0) setDeviceType(d, code);
  if ((d.version > 0x2000 && d.subtype == 0) || (code != 0 && (modelQuirks(code) & quirk::ExtendedMemoryLetter)))
    d.extendedMemory = 1;
}

void applyLongIdentification(DeviceInfo& d, std::span<const std::uint8_t> p, std::size_t nameLimit) {
  using namespace longid;
  const auto a = head<Name>(p);
  d.type = le::u16(a, Type);
  d.subtype = le::u16(a, Subtype);
  d.version = be::u16(a, Version);
  d.transmitBuffer = le::u16(a, TransmitBuffer);
  d.receiveBuffer = le::u16(a, ReceiveBuffer);
  d.maxSeries = le::u16(a, MaxSeries);
  d.timeBase = le::f32(a, TimeBase);
  d.valueFormat = a[ValueFormat];
  d.addressWidth = a[AddressWidth];
  d.featureFlags = a[FeatureFlags];
  d.adChannels = a[AdChannels];
  d.reserved = a[Reserved];
  d.frequencyChannels = a[FrequencyChannels];
  d.frequencyFormat = a[FrequencyFormat];
  d.otherChannels = a[OtherChannels];
  d.dioChannels = a[DioChannels];
  d.minIntervalRs232 = a[MinIntervalRs232];
  d.minIntervalUsb = a[MinIntervalUsb];
  // The name ends at a NUL, at nameLimit or with the payload. A payload of 27 bytes or fewer gives
  // an empty name.
  std::size_t end = Name;
  while (end < p.size() && end - Name < nameLimit && p[end] != 0) ++end;
  d.name = end > Name ? widen(p.subspan(Name, end - Name)) : std::u16string();
  d.extendedIdentification = 1;
  d.extendedMemory = 1;
  // connectInstrument compares the two fields later, and off USB a typeCopy of 0 makes it ask for
  // the type.
  d.typeCopy = d.type;
  // Four counts of one byte each add up to 1020 at most, which fits 16 bits.
  d.channelTotal = static_cast<std::uint16_t>(d.adChannels + d.frequencyChannels + d.dioChannels + d.otherChannels);
}

// 0x2541 gives 2.5A: two four-bit numbers, then the low byte as a character unless it is 0.
std::u16string versionText(std::uint16_t version) {
  std::u16string text = format(u"%d.%d", (version >> 12) & 0xF, (version >> 8) & 0xF);
  if ((version & 0xFF) != 0) text.push_back(static_cast<char16_t>(version & 0xFF));
  return text;
}

}  // namespace korva::instrument
