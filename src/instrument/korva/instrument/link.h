// The link to the instrument: the command and answer buffers, the settings a dialogue runs
// on, and the transport chosen by the configured interface when the link opens. It never
// touches the user interface (see transport.h), so a worker thread may own one.
#pragma once

#include <memory>

#include "korva/instrument/transport.h"

namespace korva::instrument {

class Rs232Transport;
class Rs485Transport;
class TcpTransport;
class UsbTransport;

class Link {
 public:
  // Without `events` the link runs quiet: no beeps, no modem dialog, no painting.
  Link(Clock& clock, DebugLog& log, DeviceInfo& device, LinkEvents* events = nullptr);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  LinkSettings settings;  // the options' link fields, taken when a dialogue starts
  LinkDevices devices;
  CommandBuffer command{};
  AnswerBuffer answer{};

  // 0 open; else the message the operation shows (4 serial, 114 USB, 80 no TCP connection,
  // 98 no answer), or -1 for an interface value nobody knows. Reopens an open link.
  int open();
  // The transport closed; the instrument is no longer connected.
  void close();
  bool isOpen() const;
  // Link results; -99 when no link is open.
  int transact(int length, int timeoutMs);
  bool sendCommand(int length);
  // One poll; RS485 answers are polled with Rs485Transport::receiveFrame.
  int receiveAnswer();
  void reset();

  // The transport of the open link, or null.
  Transport* transport() { return transport_.get(); }
  // The transport when it is of that line, else null.
  Rs232Transport* rs232();
  Rs485Transport* rs485();
  TcpTransport* tcp();
  UsbTransport* usb() const;

  Clock& clock() { return clock_; }
  // A wait between the steps of a dialogue, which the events hear of.
  void pause(std::uint32_t ms) {
    clock_.sleep(ms);
    events_.waited();
  }

 private:
  Clock& clock_;
  DebugLog& log_;
  DeviceInfo& device_;
  LinkEvents quiet_;
  LinkEvents& events_;
  LinkInterface via_ = LinkInterface::Rs232;
  std::unique_ptr<Transport> transport_;
};

}  // namespace korva::instrument
