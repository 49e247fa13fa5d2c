// All instrument state of the program: the link, the identified instrument, the RS485 bus,
// and the operations of the "Instruments" menu that connect and identify.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "korva/instrument/device_info.h"
#include "korva/instrument/link.h"
#include "korva/instrument/modem.h"
#include "korva/instrument/readout.h"
#include "korva/instrument/usb.h"
#include "korva/instrument/usb_list.h"
#include "korva/lang/language.h"
#include "korva/user_interface.h"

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

// The program's side of the transports' events: the default beep, the modem's dial dialog,
// and painting while a user-started dialogue waits.
class UserLinkEvents final : public LinkEvents {
 public:
  UserLinkEvents(UserInterface& ui, const lang::Language& language) : ui_(ui), language_(language) {}
  void alert() override { ui_.beep(); }
  bool dialModem(SerialPort& port, std::u16string_view connectString) override;
  void waited() override { ui_.keepPainting(); }

 private:
  UserInterface& ui_;
  const lang::Language& language_;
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
  UserLinkEvents linkEvents;
  Link link;
  bool onlineActive = false;  // connect and disconnect wait for an online run to end
  ReadoutState readout;       // the memory's directory and the chosen series, until the next connect
  std::unique_ptr<UsbInstrumentList> linkUsb;  // the USB instruments of the open link
  UsbInstrumentList* usbList = nullptr;          // what the device commands use: linkUsb, or a test's
  // The owner text when the instrument has none: "company" of the company profile.
  std::function<std::u16string()> companyName;
  std::function<void()> titleChanged;  // the main window rebuilds its title from windowTitle
};

// 1 identified, 0 no answer, -99 the command could not be sent.
int identifyInstrument(Instrument& in);
// "&Start communication": opens the link and identifies, with the link cursor, then shows
// what went wrong. `silent` keeps a USB arrival quiet when nothing was found; without
// `chooseType` an instrument that does not say its type ends the connect with message 5 (no
// answer) or 85 (a type this program does not know) instead of the selection dialog.
// 0 connected, else the message shown, or -1 when nothing was shown (cancelled, online).
int connectInstrument(Instrument& in, bool silent, bool chooseType = true);
// "D&isconnect".
void disconnectInstrument(Instrument& in);
// The RS485 part of the connect: 0 connected, else the message shown (4, 5, 57).
int connectRs485(Instrument& in);
// 0, or 5 when an instrument that answered the presence probe then falls silent.
int scanRs485Bus(Instrument& in);
// False when the instrument gave no identification answer.
bool queryRs485Identification(Instrument& in, std::uint8_t address, Rs485Record& record);
int queryRs485Channels(Instrument& in, std::uint8_t address);
std::uint16_t queryRs485OnlineState(Instrument& in, std::uint8_t address);
void broadcastRs485OnlineEnd(Instrument& in);
// Numbers equal designations on different instruments 1, 2, 3, ... so they can be told apart.
void numberOccurrences(Rs485Bus& bus);

std::u16string windowTitle(const Instrument& in);
void updateTitle(Instrument& in);

inline constexpr int SelectDeviceDialogId = 178;
// The instrument type chosen by hand when the instrument does not say.
DialogTemplate selectDeviceTemplate();

// Sets the link cursor and restores the arrow on every way out. Held by the operation the
// user started around its dialogue with the instrument, never by a transport.
class LinkCursor {
 public:
  explicit LinkCursor(UserInterface& ui) : ui_(ui) { ui_.setCursor(CursorShape::Link); }
  ~LinkCursor() { ui_.setCursor(CursorShape::Arrow); }
  LinkCursor(const LinkCursor&) = delete;
  LinkCursor& operator=(const LinkCursor&) = delete;

 private:
  UserInterface& ui_;
};

}  // namespace korva::instrument
