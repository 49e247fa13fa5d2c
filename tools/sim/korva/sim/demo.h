// The simulated instrument behind one device name: the program's serial ports reach it
// in-process instead of a device, so a first start can connect and read a series out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "korva/clock.h"
#include "korva/serial_port.h"
#include "korva/sim/peers.h"

namespace korva::sim {

class DemoLine {
 public:
  using PortFactory = std::function<std::unique_ptr<SerialPort>()>;
  DemoLine(Clock& clock, std::string device);
  // A port that opens the simulated instrument for the demo device and every other device
  // through `system`.
  std::unique_ptr<SerialPort> makePort(const PortFactory& system);

 private:
  Clock& clock_;
  std::string device_;
  // One instrument for the whole run: its memory stays the same between connections.
  Rs232Peer peer_;
};

}  // namespace korva::sim
