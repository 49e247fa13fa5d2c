// The commands that look at or set up the instruments rather than measure with them:
// "Device &parameter" (174), "Device lis&t" (224) and "&Config. RS485" (203 with the channel
// definition 204).
#pragma once

#include <filesystem>
#include <string>

#include "korva/dialog.h"
#include "korva/instrument/rs485_config.h"
#include "korva/instrument/usb_list.h"

namespace korva::instrument {

struct Instrument;
struct DeviceInfo;

inline constexpr int DeviceParameterDialogId = 174;
inline constexpr int DeviceListDialogId = 224;
inline constexpr int Rs485ConfigDialogId = 203;
inline constexpr int ChannelDefinitionDialogId = 204;
inline constexpr int kDeviceParameterHelpContext = 210;
inline constexpr int kDeviceListHelpContext = 211;
inline constexpr int kRs485ConfigHelpContext = 212;

enum DeviceDialogMessage : int {
  kNameTooLongMessage = 117,
  kVariableTooLongMessage = 118,
  kConfigNotWrittenMessage = 135,
};

enum DeviceParameterControl : int {
  ParGeneralGroup = 2400,
  ParChannelsGroup = 2401,
  ParBuffersGroup = 2402,
  ParRatesGroup = 2403,
  ParAddressLabel = 2404,
  ParAddress = 2405,
  ParNameLabel = 2406,
  ParName = 2407,
  ParTypeLabel = 2408,
  ParType = 2409,
  ParSubtypeLabel = 2410,
  ParSubtype = 2411,
  ParVersionLabel = 2412,
  ParVersion = 2413,
  ParSeriesLabel = 2414,
  ParSeries = 2415,
  ParAdLabel = 2416,
  ParAdCount = 2417,
  ParAdFormat = 2418,
  ParFrequencyLabel = 2419,
  ParFrequencyCount = 2420,
  ParFrequencyFormat = 2421,
  ParDioLabel = 2422,
  ParDioCount = 2423,
  ParDioFormat = 2424,
  ParReceiveLabel = 2425,
  ParReceive = 2426,
  ParTransmitLabel = 2427,
  ParTransmit = 2428,
  ParRs232Label = 2429,
  ParRs232 = 2430,
  ParUsbLabel = 2431,
  ParUsb = 2432,
};

enum DeviceListControl : int { ListInstruments = 2440, ListSelection = 2441 };

enum Rs485ConfigControl : int {
  ConfGroupFirst = 2450,    // four groups of addresses, 2450..2453
  ConfAddressFirst = 2460,  // the button of address a is 2460 + a - 1
  ConfChannelFirst = 2500,  // channel c of address a is 2500 + 3 (a - 1) + c
  DefVariableHeading = 2600,
  DefNameHeading = 2601,
  DefUnitHeading = 2602,
  DefChannelFirst = 2603,  // row labels "Channel 1..3"
  DefVariableFirst = 2606,
  DefNameFirst = 2609,
  DefUnitFirst = 2612,
};

const DialogTemplate& deviceParameterTemplate();
const DialogTemplate& deviceListTemplate();
const DialogTemplate& rs485ConfigTemplate();
const DialogTemplate& channelDefinitionTemplate();

// The unit choices of the channel definition; entry 0 stands for no unit.
std::span<const std::u16string_view> rs485Units();

// The fields of the device parameter dialog, from the identified instrument.
struct DeviceParameterTexts {
  std::u16string name, type, subtype, version, series;
  std::u16string adCount, adFormat, frequencyCount, frequencyFormat, dioCount, dioFormat;
  std::u16string receive, transmit, rs232, usb;
};
DeviceParameterTexts deviceParameterTexts(const DeviceInfo& device);

// A channel button's text: variable and name, and the unit in brackets when there is one.
std::u16string rs485ChannelText(const Rs485Channel& channel);

// The list line of the USB instrument in `slot` (0-based), which it identifies.
std::u16string usbDeviceText(Instrument& in, int slot);

// "Device &parameter", "Device lis&t".
void showDeviceParameters(Instrument& in);
void showDeviceList(Instrument& in);
// "&Config. RS485": edits `config`; OK writes it to the configuration directory, Cancel
// reads it back from there. 0, or the message shown.
int configureRs485(Instrument& in, Rs485Configuration& config, const std::filesystem::path& configDir);
// The channel definition of one address: true when confirmed (the station holds the edits).
bool editChannelDefinition(Instrument& in, Rs485Station& station);

}  // namespace korva::instrument
