#include "korva/instrument/device_info.h"

#include "korva/le.h"
#include "korva/text.h"

namespace korva::instrument {

void setDeviceType(DeviceInfo& d, std::uint16_t code) {
  using namespace device;
  if (code == Velmora) d = DeviceInfo{};
  d.type = code;
  d.typeCopy = code;
  switch (code) {
    case Parivo:
      d.name = u"Parivo";
      d.maxSeries = 0, d.adChannels = 2, d.frequencyChannels = 0, d.dioChannels = 0, d.subtype = 0;
      d.minIntervalRs232 = 50;
      break;
    case Tascora13:
      d.name = u"Tascora 13";
      d.maxSeries = 1, d.adChannels = 2, d.frequencyChannels = 0, d.minIntervalRs232 = 50;
      break;
    case Probena23:
      d.name = u"Probena 23";
      d.maxSeries = 1;
      if (d.version > 0x1400) d.timeBase = static_cast<float>(d.timeBase * 12 * 0.0625);
      if (d.version > 0x2000) d.featureFlags = 1;
      d.addressWidth = 4, d.adChannels = 4, d.frequencyChannels = 2, d.otherChannels = 1, d.minIntervalRs232 = 50;
      break;
    case Stativa27:
      if (d.version >= 0x2000) {
        d.name = u"Stativa 27";
        d.addressWidth = 4, d.featureFlags = 1, d.maxSeries = 20;
      } else {
        d.name = u"Stativa 27-2mA";
        d.maxSeries = 5;
      }
      if (d.version > 0x1400) {
        d.timeBase = static_cast<float>(d.timeBase * 12 * 0.0625);
        d.minIntervalRs232 = 50;
      }
      d.adChannels = 4, d.frequencyChannels = 2, d.otherChannels = 3;
      break;
    case Modarel37:
      d.name = d.subtype == 0x3200 ? u"Modarel 39" : u"Modarel37";
      d.maxSeries = 1, d.adChannels = 0, d.frequencyChannels = 0;
      break;
    case Modarel37Alias:
      d.name = u"Modarel 37";
      d.type = Modarel37;
      d.maxSeries = 1, d.adChannels = 0, d.frequencyChannels = 2;
      break;
    case Modarel39Alias:
      d.name = u"Modarel 39";
      d.type = Modarel37;
      d.maxSeries = 1, d.adChannels = 0, d.frequencyChannels = 0;
      break;
    case Velmora:
      d.name = u"Velmora";
      d.valueFormat = 1, d.dioChannels = 0, d.subtype = 0, d.minIntervalRs232 = 0, d.maxSeries = 1;
      d.adChannels = 9, d.frequencyChannels = 2, d.frequencyFormat = '1', d.version = 0x2000;
      d.receiveBuffer = 150, d.transmitBuffer = 250;
      break;
    case Stativa41:
      d.name = u"Stativa 41";
      d.timeBase = static_cast<float>(d.timeBase * 2.5);
      d.valueFormat = 2, d.addressWidth = 4, d.featureFlags = 1, d.maxSeries = 50, d.frequencyChannels = 4;
      d.adChannels = 8, d.frequencyFormat = 'B', d.minIntervalRs232 = 50;
      break;
    default:
      break;
  }
}

namespace {
std::uint8_t byteAt(std::span<const std::uint8_t> p, std::size_t i) { return i < p.size() ? p[i] : 0; }
std::uint16_t le16At(std::span<const std::uint8_t> p, std::size_t i) {
  return static_cast<std::uint16_t>(byteAt(p, i) | (byteAt(p, i + 1) << 8));
}
}  // namespace

void applyShortIdentification(DeviceInfo& d, std::span<const std::uint8_t> payload) {
  std::uint8_t letter = byteAt(payload, 0);
  d.version = static_cast<std::uint16_t>(byteAt(payload, 1) << 8);
  d.subtype = byteAt(payload, 2);
  std::uint16_t code = 0;
  switch (letter) {
    case 'm': code = device::Tascora13; break;
    case 'q': code = device::Probena23; break;
    case 'r': code = device::Stativa27; break;
    case 'u': code = device::Modarel37; break;
    case 'w': code = device::Stativa41; break;
    case 'k': code = device::Parivo; break;
    default: break;
  }
  if (code != 0) setDeviceType(d, code);
  if ((d.version > 0x2000 && d.subtype == 0) || letter == 'u') d.extendedMemory = 1;
}

void applyLongIdentification(DeviceInfo& d, std::span<const std::uint8_t> p, std::size_t nameLimit) {
  d.type = le16At(p, 0);
  d.subtype = le16At(p, 2);
  d.version = static_cast<std::uint16_t>((byteAt(p, 4) << 8) | byteAt(p, 5));
  d.transmitBuffer = le16At(p, 6);
  d.receiveBuffer = le16At(p, 8);
  d.maxSeries = le16At(p, 10);
  std::uint8_t tb[4] = {byteAt(p, 12), byteAt(p, 13), byteAt(p, 14), byteAt(p, 15)};
  d.timeBase = le::f32(tb, 0);
  d.valueFormat = byteAt(p, 16);
  d.addressWidth = byteAt(p, 17);
  d.featureFlags = byteAt(p, 18);
  d.adChannels = byteAt(p, 19);
  d.reserved = byteAt(p, 20);
  d.frequencyChannels = byteAt(p, 21);
  d.frequencyFormat = byteAt(p, 22);
  d.otherChannels = byteAt(p, 23);
  d.dioChannels = byteAt(p, 24);
  d.minIntervalRs232 = byteAt(p, 25);
  d.minIntervalUsb = byteAt(p, 26);
  std::size_t end = 27;
  while (end < p.size() && end - 27 < nameLimit && p[end] != 0) ++end;
  d.name = end > 27 ? widen(p.subspan(27, end - 27)) : std::u16string();
  d.extendedIdentification = 1;
  d.extendedMemory = 1;
  d.typeCopy = d.type;
  d.channelTotal = static_cast<std::uint16_t>(d.adChannels + d.frequencyChannels + d.dioChannels + d.otherChannels);
}

std::u16string versionText(std::uint16_t version) {
  std::u16string text = format(u"%d.%d", (version >> 12) & 0xF, (version >> 8) & 0xF);
  if ((version & 0xFF) != 0) text.push_back(static_cast<char16_t>(version & 0xFF));
  return text;
}

}  // namespace korva::instrument
