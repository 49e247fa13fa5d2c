// What the connected instrument is: model, firmware, channels, buffers, serial number and
// owner, from the identification answer and the table of known device types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korva::instrument {

namespace device {
inline constexpr std::uint16_t Parivo = 0x0009;
inline constexpr std::uint16_t Tascora13 = 0x0013;
inline constexpr std::uint16_t Stativa21 = 0x0021;
inline constexpr std::uint16_t Probena23 = 0x0023;
inline constexpr std::uint16_t Stativa27 = 0x0027;
inline constexpr std::uint16_t Stativa31 = 0x0031;
inline constexpr std::uint16_t Stativa33 = 0x0033;
inline constexpr std::uint16_t Modarel37 = 0x0037;
inline constexpr std::uint16_t Modarel37Alias = 0x0038;
inline constexpr std::uint16_t Modarel39Alias = 0x0039;
inline constexpr std::uint16_t Velmora = 0x003A;
inline constexpr std::uint16_t Stativa41 = 0x0041;
inline constexpr std::uint16_t Stativa43 = 0x0043;
// Two type letters "RX" (little-endian): an instrument without the serial number command.
inline constexpr std::uint16_t LettersRX = 0x5852;
}  // namespace device

inline constexpr std::size_t NameUnits = 31;
inline constexpr std::size_t OwnerUnits = 100;
// Model name characters kept from an identification answer.
inline constexpr std::size_t NameLimitSerial = 30;  // RS232, USB, TCP/IP
inline constexpr std::size_t NameLimitRs485 = 31;

struct DeviceInfo {
  std::u16string name = u"???";
  std::uint8_t connected = 0;
  std::uint32_t serialNumber = 0;
  std::uint16_t type = 0;
  std::uint16_t subtype = 0;
  std::uint16_t version = 0;  // bits 15..12 major, 11..8 minor, 7..0 revision letter
  std::uint16_t maxSeries = 0;
  std::uint16_t channelTotal = 0;
  std::uint8_t extendedMemory = 0;
  float timeBase = 1e-6f;  // seconds per tick
  std::uint8_t addressWidth = 2;
  std::uint8_t valueFormat = 1;
  std::uint8_t featureFlags = 0;
  std::uint8_t extendedIdentification = 0;
  std::uint16_t typeCopy = 0;  // the type as identified, to notice a hand-chosen one that differs
  std::uint8_t adChannels = 0;
  std::uint8_t frequencyChannels = 0;
  std::uint8_t dioChannels = 0;
  std::uint8_t otherChannels = 0;
  std::uint8_t frequencyFormat = '1';
  std::uint8_t reserved = 1;
  std::uint16_t receiveBuffer = 50;
  std::uint16_t transmitBuffer = 1000;
  std::uint8_t minIntervalRs232 = 0;
  std::uint8_t minIntervalUsb = 0;
  std::uint8_t firstChannelOffset = 0;
  std::u16string owner;
};

// SetDeviceType: the type code and the presets of its row in the model table (models.h);
// unknown codes change only the type.
void setDeviceType(DeviceInfo& info, std::uint16_t code);

// Short answer (3 bytes): type character, version byte, subtype. Missing bytes count as 0.
void applyShortIdentification(DeviceInfo& info, std::span<const std::uint8_t> payload);
// Long answer: every field of the answer; the name ends at NUL, at `nameLimit` characters or at
// the end of the answer, whichever comes first. Missing fields count as 0.
void applyLongIdentification(DeviceInfo& info, std::span<const std::uint8_t> payload, std::size_t nameLimit);

// "2.1", "2.3A"; no letter when the revision byte is 0.
std::u16string versionText(std::uint16_t version);

}  // namespace korva::instrument
