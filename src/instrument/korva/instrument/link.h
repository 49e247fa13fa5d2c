// The link to the instrument: one interface (open, close, transact, send, receive, reset)
// over the RS232, RS485 and TCP/IP transports, chosen by the configured interface.
//
// Link results: n > 0 an answer of n bytes in `answer`, 0 no answer in time (or a refusal, or
// the instrument's "?"), -1 a corrupt answer, -99 the command could not be sent twice.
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
#include "korva/lang/language.h"
#include "korva/serial_port.h"
#include "korva/tcp_socket.h"
#include "korva/user_interface.h"

namespace korva::instrument {

inline constexpr std::size_t CommandBufferSize = 100;
inline constexpr std::size_t AnswerBufferSize = 3501;
inline constexpr int NotSent = -99;

// "COM1".."COM9" for port index 0..8.
std::u16string portName(int index);
// The instrument address as stored (first octet in the low byte) in dotted form, and back.
std::string dottedAddress(std::uint32_t address);
bool parseDottedAddress(std::string_view text, std::uint32_t& address);

// How the link reaches the machine; tests and the simulator put their doubles here.
struct LinkDevices {
  std::function<std::unique_ptr<SerialPort>()> serialPort = makeSystemSerialPort;
  std::function<std::unique_ptr<TcpSocket>()> tcpSocket = makeSystemTcpSocket;
  std::function<std::string(int index)> portPath;  // the device of "COM<index + 1>"; empty: none
};

class Link {
 public:
  Link(UserInterface& ui, Clock& clock, DebugLog& log, const lang::Language& language,
       const lang::MessageFile& messages, DeviceInfo& device);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  LinkSettings settings;  // the options' link fields, taken when a dialogue starts
  LinkDevices devices;
  std::array<std::uint8_t, CommandBufferSize> command{};
  std::array<std::uint8_t, AnswerBufferSize> answer{};

  // 1 open, 0 failed (and reported: 4 serial, 114 USB, 80 no TCP connection, 98 no answer).
  int open();
  // Every transport closed; the instrument is no longer connected.
  void close();
  int transact(int length, int timeoutMs);
  bool sendCommand(int length);
  // One poll; RS485 answers are polled with rs485ReceiveFrame.
  int receiveAnswer();
  // Brings the instrument's protocol to rest with "B" (break).
  void reset();

  // RS232: DLE frames with ACK/NAK, optionally through a dial-up modem or a radio link.
  bool rs232Open();
  void rs232Close();
  bool rs232IsOpen() const { return rs232_ && rs232_->isOpen(); }
  bool rs232SendFrame(int length);
  // n > 0, 0 nothing, -1 corrupt (NAK sent), -2 the instrument sent NAK.
  int rs232ReceiveFrame();
  int rs232Transact(int length, int timeoutMs);
  bool modemDial();
  void modemHangUp();

  // RS485: 9600 baud, the address byte marked by MARK parity; command header in command[0..3].
  bool rs485Open();
  void rs485Close();
  bool rs485SendFrame(int n);
  bool rs485SendRaw(int n);
  // n > 0 (whole frame), 0 nothing or "?" or not for us, -1 corrupt or too slow, -2 refusal.
  int rs485ReceiveFrame();
  int rs485Transact(int n, int timeoutMs);

  // TCP/IP: DLE frames without acknowledgements, after a password.
  // 1 connected, 0 no connection, -1 connected but the instrument does not answer.
  int tcpOpen();
  void tcpClose();
  bool tcpSendFrame(int length);
  // n > 0, 0 nothing or "?", -1 corrupt or unfinished, -2 the byte 0xAA, -3 the byte 0xFF.
  int tcpReceiveFrame();
  int tcpTransact(int length, int timeoutMs);
  int tcpProbe();
  bool tcpExtraPause = false;  // the next tcpTransact waits 1000 ms after sending

  Clock& clock() { return clock_; }

 private:
  void report(int message);
  // The port of the configured number, open, with its queues; null when that fails.
  std::unique_ptr<SerialPort> openSerialPort(std::u16string_view transport);
  void waitSince(std::uint64_t since, std::uint32_t ms);
  void discardQueued(SerialPort& port);
  void rs485Rest();

  UserInterface& ui_;
  Clock& clock_;
  DebugLog& log_;
  const lang::Language& language_;
  const lang::MessageFile& messages_;
  DeviceInfo& device_;
  std::unique_ptr<SerialPort> rs232_;
  std::unique_ptr<SerialPort> rs485_;
  std::unique_ptr<TcpSocket> tcp_;
  bool tcpConnected_ = false;
  std::vector<std::uint8_t> tcpPending_;  // received bytes after the last decoded frame
  std::uint64_t lastSend232_ = 0;
  std::uint64_t lastSend485_ = 0;
  std::uint64_t lastSendTcp_ = 0;
};

// Sets the link cursor and restores the arrow on every way out.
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
