// The transport under the link: one implementation per line (RS232 plain, modem or radio;
// RS485 bus; TCP/IP gateway; USB), chosen once when the link opens.
//
// A transport never touches the user interface: it returns its failure, and what the person
// at the screen should hear or answer during a dialogue goes to `LinkEvents`, whose defaults
// are quiet. So a worker thread can run a transport with the plain `LinkEvents`, and the
// operation the user started shows the message and the link cursor.
//
// Results: n > 0 an answer of n bytes in `answer`, 0 no answer in time (or a refusal, or the
// instrument's "?"), -1 a corrupt answer, -99 (`NotSent`) the command could not be sent twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/instrument/device_info.h"
#include "korva/instrument/link_settings.h"
#include "korva/serial_port.h"
#include "korva/tcp_socket.h"
#include "korva/usb.h"

namespace korva::instrument {

inline constexpr std::size_t CommandBufferSize = 100;
inline constexpr std::size_t AnswerBufferSize = 3501;
inline constexpr int NotSent = -99;

// The serial port's messages: cannot be opened, and the reasons that tell the fix.
inline constexpr int PortCannotBeOpenedMessage = 4;
inline constexpr int PortMissingMessage = 139;
inline constexpr int PortPermissionMessage = 140;
inline constexpr int PortBusyMessage = 141;
inline bool isPortMessage(int message) {
  return message == PortCannotBeOpenedMessage || (message >= PortMissingMessage && message <= PortBusyMessage);
}

using CommandBuffer = std::array<std::uint8_t, CommandBufferSize>;
using AnswerBuffer = std::array<std::uint8_t, AnswerBufferSize>;

// How the link reaches the machine; tests and the simulator put their doubles here.
struct LinkDevices {
  std::function<std::unique_ptr<SerialPort>()> serialPort = makeSystemSerialPort;
  std::function<std::unique_ptr<TcpSocket>()> tcpSocket = makeSystemTcpSocket;
  std::function<std::string(int index)> portPath;  // the device of "COM<index + 1>"; empty: none
  std::shared_ptr<UsbBus> usbBus;  // null: no USB bus to ask
  std::vector<UsbId> usbIds;       // the instruments' vendor:product pairs
};

// What a transport tells the one who runs it, while it runs.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  // A protocol hiccup the user hears as the default beep: a NAK, a stray byte, a bus refusal.
  virtual void alert() {}
  // Dials the modem on the open port and waits for its "CONNECT"; false: no connection.
  virtual bool dialModem(SerialPort&, std::u16string_view /*connectString*/) { return false; }
  // Called after every wait of the transport, so a shell can keep painting its windows.
  virtual void waited() {}
};

// What every transport works with. The buffers and settings belong to the link.
struct TransportContext {
  Clock& clock;
  DebugLog& log;
  LinkEvents& events;
  const LinkSettings& settings;
  const LinkDevices& devices;
  DeviceInfo& device;  // the USB open names the instrument it finds
  CommandBuffer& command;
  AnswerBuffer& answer;

  // Every wait of a dialogue goes through here, so the events hear of it.
  void pause(std::uint32_t ms) const {
    clock.sleep(ms);
    events.waited();
  }
};

class Transport {
 public:
  virtual ~Transport() = default;
  // 0 open, else the number of the message the operation shows: 4 serial port (or one of
  // the serial port's reasons below), 114 USB, 80 no TCP connection, 98 connected but the
  // instrument does not answer.
  virtual int open() = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Sends command[0..length) as this line frames it, without waiting for the answer.
  virtual bool send(int length) = 0;
  // One poll for an answer: n > 0, 0 nothing yet, -1 corrupt.
  virtual int receive() = 0;
  // Sends and waits up to `timeoutMs` for the answer.
  virtual int transact(int length, int timeoutMs) = 0;
  // Brings the instrument's protocol to rest with "B" (break).
  virtual void reset() = 0;
};

// The transport of `via`; an unknown interface value gets one that never opens.
std::unique_ptr<Transport> makeTransport(LinkInterface via, const TransportContext& context);

// "COM1".."COM9" for port index 0..8.
std::u16string portName(int index);
// The instrument address as stored (first octet in the low byte) in dotted form, and back.
std::string dottedAddress(std::uint32_t address);
bool parseDottedAddress(std::string_view text, std::uint32_t& address);

}  // namespace korva::instrument
