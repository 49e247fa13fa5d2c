// All instrument state of the program: the link, the identified instrument, the RS485 bus,
// and the operations of the "Instruments" menu that connect and identify.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "korva/instrument/device_info.h"
#include "korva/instrument/link.h"
#include "korva/instrument/readout.h"

namespace korva::instrument {

inline constexpr int MaxRs485Instruments = 31;

struct Rs485Record {
  std::uint8_t address = 0;
  std::uint8_t channelMask = 0;
  std::uint8_t valueFormat = 0;
  std::uint8_t featureFlags = 0;
  std::uint16_t onlineState = 0;
  std::uint16_t type = 0;
  std::uint16_t version = 0;
  std::array<std::u16string, 3> designations;  // optional "d", optional U+FFE4, letter, channel number
  std::array<std::uint8_t, 3> occurrence{};
};

struct Rs485Bus {
  std::array<Rs485Record, MaxRs485Instruments> records;
  int instruments = 0;
  int channels = 0;
};

struct Instrument {
  Instrument(UserInterface& ui, Clock& clock, DebugLog& log, const lang::Language& language,
             const lang::MessageFile& messages);

  UserInterface& ui;
  Clock& clock;
  const lang::Language& language;
  const lang::MessageFile& messages;
  DeviceInfo device;
  Rs485Bus bus;
  Link link;
  bool onlineActive = false;  // connect and disconnect wait for an online run to end
  ReadoutState readout;       // the memory's directory and the chosen series, until the next connect
  // The owner text when the instrument has none: "company" of the company profile.
  std::function<std::u16string()> companyName;
  std::function<void()> titleChanged;  // the main window rebuilds its title from windowTitle
};

// 1 identified, 0 no answer, -99 the command could not be sent.
int identifyInstrument(Instrument& in);
// "&Start communication"; `silent` keeps a USB arrival quiet when nothing was found.
void connectInstrument(Instrument& in, bool silent);
// "D&isconnect".
void disconnectInstrument(Instrument& in);
void connectRs485(Instrument& in);
void scanRs485Bus(Instrument& in);
void queryRs485Identification(Instrument& in, std::uint8_t address, Rs485Record& record);
int queryRs485Channels(Instrument& in, std::uint8_t address);
std::uint16_t queryRs485OnlineState(Instrument& in, std::uint8_t address);
void broadcastRs485OnlineEnd(Instrument& in);
// Numbers equal designations on different instruments 1, 2, 3, ... so they can be told apart.
void numberOccurrences(Rs485Bus& bus);

std::u16string windowTitle(const Instrument& in);
void updateTitle(Instrument& in);

inline constexpr int ModemDialogId = 230;
inline constexpr int SelectDeviceDialogId = 178;
// Dials the modem, then counts 45 seconds down while waiting for "CONNECT".
DialogTemplate modemDialTemplate();
// The instrument type chosen by hand when the instrument does not say.
DialogTemplate selectDeviceTemplate();

}  // namespace korva::instrument
