/*
 * Holds the constant table of known instruments and answers look-ups in it by code, letter or
 * type. setDeviceType() puts a row into effect: it picks the row by the code and by the subtype
 * and version already in the DeviceInfo, then copies the row's presets over the fields. The quirk
 * and capability queries look only at the first row of a code and ignore its ranges.
 */
#include "korva/instrument/models.h"

#include "korva/instrument/device_info.h"

namespace korva::instrument {

namespace {

using namespace device;
using P = ModelPresets;

// Rows of one code are tried in order; the first whose ranges hold is the model.
constexpr std::uint16_t Any = 0xFFFF;
// Both ends of a range belong to it: a Probena 23 with version 0x2000 still takes the second row,
// while a Stativa 27 with 0x2000 already takes the third. The Modarel row for subtype 0x3200 must
// stay ahead of the row of the same code without a subtype limit. Quirks and capabilities belong
// on the first row of a code, because modelQuirks() and modelCan() read no other.
const InstrumentModel models[] = {
    {.code = Parivo, .type = Parivo, .name = u"Parivo", .letter = 'k',
     .presets = P{.subtype = 0, .maxSeries = 0, .adChannels = 2, .frequencyChannels = 0, .dioChannels = 0,
                  .minIntervalRs232 = 50}},
    {.code = Tascora13, .type = Tascora13, .name = u"Tascora 13", .letter = 'm',
     .presets = P{.maxSeries = 1, .adChannels = 2, .frequencyChannels = 0, .minIntervalRs232 = 50}},
    {.code = Probena23, .type = Probena23, .firmwareTo = 0x1400, .name = u"Probena 23", .letter = 'q',
     .presets = P{.maxSeries = 1, .adChannels = 4, .frequencyChannels = 2, .otherChannels = 1, .addressWidth = 4,
                  .minIntervalRs232 = 50}},
    {.code = Probena23, .type = Probena23, .firmwareFrom = 0x1401, .firmwareTo = 0x2000, .name = u"Probena 23",
     .letter = 'q',
     .presets = P{.maxSeries = 1, .adChannels = 4, .frequencyChannels = 2, .otherChannels = 1, .addressWidth = 4,
                  .minIntervalRs232 = 50, .timeBaseFactor = 0.75f}},
    {.code = Probena23, .type = Probena23, .firmwareFrom = 0x2001, .name = u"Probena 23", .letter = 'q',
     .presets = P{.maxSeries = 1, .adChannels = 4, .frequencyChannels = 2, .otherChannels = 1, .addressWidth = 4,
                  .featureFlags = 1, .minIntervalRs232 = 50, .timeBaseFactor = 0.75f}},
    {.code = Stativa27, .type = Stativa27, .firmwareTo = 0x1400, .name = u"Stativa 27-2mA", .letter = 'r',
     .presets = P{.maxSeries = 5, .adChannels = 4, .frequencyChannels = 2, .otherChannels = 3}},
    {.code = Stativa27, .type = Stativa27, .firmwareFrom = 0x1401, .firmwareTo = 0x1FFF, .name = u"Stativa 27-2mA",
     .letter = 'r',
     .presets = P{.maxSeries = 5, .adChannels = 4, .frequencyChannels = 2, .otherChannels = 3,
                  .minIntervalRs232 = 50, .timeBaseFactor = 0.75f}},
    {.code = Stativa27, .type = Stativa27, .firmwareFrom = 0x2000, .name = u"Stativa 27", .letter = 'r',
     .presets = P{.maxSeries = 20, .adChannels = 4, .frequencyChannels = 2, .otherChannels = 3, .addressWidth = 4,
                  .featureFlags = 1, .minIntervalRs232 = 50, .timeBaseFactor = 0.75f}},
    {.code = Modarel37, .type = Modarel37, .subtypeFrom = 0x3200, .subtypeTo = 0x3200, .name = u"Modarel 39",
     .letter = 'u', .presets = P{.maxSeries = 1, .adChannels = 0, .frequencyChannels = 0},
     .quirks = quirk::ExtendedMemoryLetter},
    {.code = Modarel37, .type = Modarel37, .name = u"Modarel37", .letter = 'u',
     .presets = P{.maxSeries = 1, .adChannels = 0, .frequencyChannels = 0}, .quirks = quirk::ExtendedMemoryLetter},
    {.code = Modarel37Alias, .type = Modarel37, .name = u"Modarel 37",
     .presets = P{.maxSeries = 1, .adChannels = 0, .frequencyChannels = 2}},
    {.code = Modarel39Alias, .type = Modarel37, .name = u"Modarel 39",
     .presets = P{.maxSeries = 1, .adChannels = 0, .frequencyChannels = 0}},
    {.code = Velmora, .type = Velmora, .name = u"Velmora",
     .presets = P{.subtype = 0, .version = 0x2000, .maxSeries = 1, .receiveBuffer = 150, .transmitBuffer = 250,
                  .adChannels = 9, .frequencyChannels = 2, .dioChannels = 0, .valueFormat = 1,
                  .frequencyFormat = '1', .minIntervalRs232 = 0},
     .quirks = quirk::ClearsDeviceInfo},
    {.code = Stativa41, .type = Stativa41, .name = u"Stativa 41", .letter = 'w',
     .presets = P{.maxSeries = 50, .adChannels = 8, .frequencyChannels = 4, .addressWidth = 4, .valueFormat = 2,
                  .featureFlags = 1, .frequencyFormat = 'B', .minIntervalRs232 = 50, .timeBaseFactor = 2.5f},
     .quirks = quirk::NeedsFirmware15},
    // Named by their long identification answers.
    {.code = Stativa43, .type = Stativa43, .quirks = quirk::SlowRs232Answers},
    {.code = LettersRX, .type = LettersRX, .capabilities = capability::All & ~capability::SerialNumber},
};

// An absent preset leaves the field as it was, while a preset of 0 is a value and overwrites it,
// as with the Velmora's dioChannels.
template <typename T>
void take(T& field, const std::optional<T>& preset) {
  if (preset) field = *preset;
}

const InstrumentModel* firstRow(std::uint16_t code) {
  for (const InstrumentModel& m : models)
    if (m.code == code) return &m;
  return nullptr;
}

}  // namespace

std::span<const InstrumentModel> instrumentModels() { return models; }

// Gives null when the code is unknown or no row's subtype and firmware ranges both hold.
const InstrumentModel* findModel(std::uint16_t code, std::uint16_t subtype, std::uint16_t version) {
  for (const InstrumentModel& m : models)
    if (m.code == code && subtype >= m.subtypeFrom && subtype <= m.subtypeTo && version >= m.firmwareFrom &&
        version <= m.firmwareTo)
      return &m;
  return nullptr;
}

// Letter 0 is answered before the search, so it cannot match a row that names no letter. Rows
// sharing a letter share their code too, so the first hit is enough.
std::uint16_t modelCodeOfLetter(std::uint8_t letter) {
  if (letter == 0) return 0;
  for (const InstrumentModel& m : models)
    if (m.letter == static_cast<char>(letter)) return m.code;
  return 0;
}

// Expects the type that setDeviceType() stores, not an alias code: an alias finds its own row,
// which lists no quirks.
std::uint32_t modelQuirks(std::uint16_t type) {
  const InstrumentModel* m = firstRow(type);
  return m ? m->quirks : 0;
}

// An unknown type counts as able to do everything. With several bits in the mask, all of them must
// be present.
bool modelCan(std::uint16_t type, std::uint32_t capability) {
  const InstrumentModel* m = firstRow(type);
  return !m || (m->capabilities & capability) == capability;
}

// The subtype and version must be in d before the call, since they select the row.
void setDeviceType(DeviceInfo& d, std::uint16_t code) {
  const InstrumentModel* m = findModel(code, d.subtype, d.version);
  // The row is looked up before this line because clearing wipes the subtype and version it was
  // chosen by.
  if (m && (m->quirks & quirk::ClearsDeviceInfo)) d = DeviceInfo{};
  d.type = code;
  d.typeCopy = code;
  // An unknown code stays as the type, and the other fields keep their values.
  if (!m) return;
  // For an alias the two fields now differ: type becomes Modarel37 while typeCopy keeps the code
  // that was passed in.
  d.type = m->type;
  if (m->name) d.name = m->name;
  const ModelPresets& p = m->presets;
  take(d.subtype, p.subtype);
  take(d.version, p.version);
  take(d.maxSeries, p.maxSeries);
  take(d.receiveBuffer, p.receiveBuffer);
  take(d.transmitBuffer, p.transmitBuffer);
  take(d.adChannels, p.adChannels);
  take(d.frequencyChannels, p.frequencyChannels);
  take(d.dioChannels, p.dioChannels);
  take(d.otherChannels, p.otherChannels);
  take(d.addressWidth, p.addressWidth);
  take(d.valueFormat, p.valueFormat);
  take(d.featureFlags, p.featureFlags);
  take(d.frequencyFormat, p.frequencyFormat);
  take(d.minIntervalRs232, p.minIntervalRs232);
  // This preset scales the field instead of setting it, so the result depends on the time base
  // already there: 2 with a factor of 0.75 becomes 1.5, and a second call would scale it again.
  if (p.timeBaseFactor != 1) d.timeBase = static_cast<float>(d.timeBase * p.timeBaseFactor);
}

}  // namespace korva::instrument
