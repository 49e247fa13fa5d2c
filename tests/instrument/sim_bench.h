// An Instrument wired to the in-process simulator on a VirtualClock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/transports.h"
#include "korva/lang/language.h"
#include "korva/sim/doubles.h"
#include "korva/sim/peers.h"
#include "korva/user_interface.h"

namespace korva::instrument::testing {

// A peer that answers with whatever the test hands it.
class ScriptPeer final : public sim::Peer {
 public:
  // The bytes are stored before the callback runs, so an `onBytes` that looks at `received` finds
  // the current bytes there too.
  void fromPc(std::span<const std::uint8_t> bytes, std::uint64_t now) override {
    received.insert(received.end(), bytes.begin(), bytes.end());
    if (onBytes) onBytes(bytes, now);
  }
  void send(std::vector<std::uint8_t> bytes, std::uint64_t at) { schedule(bytes, at); }
  std::vector<std::uint8_t> received;
  std::function<void(std::span<const std::uint8_t>, std::uint64_t)> onBytes;
};

// The members from `clock` to `messages` are handed to the constructor of `in`, so they must stay
// declared above it. attach() installs callbacks that hold `this`, so a bench must stay at its
// address once a peer is attached.
struct SimBench {
  VirtualClock clock;
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  Instrument in{ui, clock, log, language, messages};
  // Not owned: attach() gives the port away as a unique_ptr and keeps only this address, so it is
  // good just as long as the port itself. Null until a port has been made.
  sim::SimSerialPort* port = nullptr;  // the last port the link opened
  sim::SimTcpSocket* socket = nullptr;
  int portsMade = 0;
  std::unique_ptr<sim::Peer> owned;

  static std::string devicePath(int index) { return "/dev/ttySIM" + std::to_string(index); }

  SimBench() {
    log.setEnabled(true);
    in.link.devices.portPath = [](int index) { return devicePath(index); };
  }

  // Serial lines and the gateway (on `tcpPort`) lead to `peer`.
  void attach(sim::Peer& peer, std::uint16_t tcpPort = 4000) {
    // The factory runs when a port is wanted, so the path follows `settings.port` at that moment,
    // not at the time of attach(). `peer` is captured by reference and must outlive these
    // factories.
    in.link.devices.serialPort = [this, &peer]() -> std::unique_ptr<SerialPort> {
      auto p = std::make_unique<sim::SimSerialPort>(peer, clock, devicePath(in.link.settings.port));
      port = p.get();
      ++portsMade;
      return p;
    };
    in.link.devices.tcpSocket = [this, &peer, tcpPort]() -> std::unique_ptr<TcpSocket> {
      auto s = std::make_unique<sim::SimTcpSocket>(peer, clock, tcpPort);
      socket = s.get();
      return s;
    };
  }
  // Moves the peer to the heap before attaching it, so that the factories refer to a lasting
  // address. A second call destroys the earlier peer and ends references to it.
  template <typename P>
  P& make(P peer) {
    owned = std::make_unique<P>(std::move(peer));
    attach(*owned);
    return static_cast<P&>(*owned);
  }

  void use(LinkInterface via) { in.link.settings.interface = static_cast<std::uint8_t>(via); }
  // The default port equals that of attach(); a test that changes one must change the other.
  void useTcp(std::uint16_t port = 4000) {
    use(LinkInterface::TcpIp);
    parseDottedAddress("127.0.0.1", in.link.settings.tcpAddress);
    in.link.settings.tcpPort = port;
  }
  bool openRs232() {
    use(LinkInterface::Rs232);
    return in.link.open() == 0;
  }
  // The pointer is not checked, so the link must already have this transport.
  Rs232Transport& rs232() { return *in.link.rs232(); }
  Rs485Transport& rs485() { return *in.link.rs485(); }
  std::vector<int> shown() const {
    std::vector<int> n;
    for (const auto& m : ui.messages) n.push_back(m.number);
    return n;
  }
};

}  // namespace korva::instrument::testing
