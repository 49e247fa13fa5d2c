// The instrument models this program knows, as one table: type code, subtype and firmware
// range, name, channels, what the model can do and the quirks the link and the operations
// must honour. A family with code of its own puts it under src/instrument/families/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace korva::instrument {

struct DeviceInfo;

// What a model can do; a type without a row is taken to do everything it is asked.
namespace capability {
inline constexpr std::uint32_t SerialNumber = 1u << 0;  // answers "PGS"
inline constexpr std::uint32_t All = ~0u;
}  // namespace capability

namespace quirk {
inline constexpr std::uint32_t ClearsDeviceInfo = 1u << 0;    // its presets start from a cleared record
inline constexpr std::uint32_t SlowRs232Answers = 1u << 1;    // RS232 answer time-outs doubled
inline constexpr std::uint32_t NeedsFirmware15 = 1u << 2;     // refused below firmware 1.5 (message 81)
inline constexpr std::uint32_t ExtendedMemoryLetter = 1u << 3;  // a short answer means extended memory
}  // namespace quirk

// What choosing a model sets; a field left empty keeps what the record held.
struct ModelPresets {
  std::optional<std::uint16_t> subtype, version, maxSeries, receiveBuffer, transmitBuffer;
  std::optional<std::uint8_t> adChannels, frequencyChannels, dioChannels, otherChannels;
  std::optional<std::uint8_t> addressWidth, valueFormat, featureFlags, frequencyFormat, minIntervalRs232;
  float timeBaseFactor = 1;  // the time base is multiplied by it
};

struct InstrumentModel {
  std::uint16_t code;  // what the identification or the selection names
  std::uint16_t type;  // the type it stands for (an alias names another model)
  std::uint16_t subtypeFrom = 0, subtypeTo = 0xFFFF;
  std::uint16_t firmwareFrom = 0, firmwareTo = 0xFFFF;  // version word, inclusive
  const char16_t* name = nullptr;  // null: the name is the one the instrument gives
  char letter = 0;                 // the type character of a short identification answer
  ModelPresets presets;
  std::uint32_t capabilities = capability::All;
  std::uint32_t quirks = 0;
};

std::span<const InstrumentModel> instrumentModels();
// The first row of `code` whose subtype and firmware ranges hold, or null.
const InstrumentModel* findModel(std::uint16_t code, std::uint16_t subtype, std::uint16_t version);
// The type code of a short answer's type character; 0 for none.
std::uint16_t modelCodeOfLetter(std::uint8_t letter);
// The quirks and capabilities of a type as identified (its first row).
std::uint32_t modelQuirks(std::uint16_t type);
bool modelCan(std::uint16_t type, std::uint32_t capability);

}  // namespace korva::instrument
