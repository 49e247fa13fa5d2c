/*
 * Gives a link one serial port object that turns into either the simulated instrument or a system
 * port, depending on the device name passed to open(). DemoLine holds the simulated peer and the
 * demo device name, and makePort() wraps the two ways of making a port. Once open() has chosen,
 * the other calls are forwarded to the chosen port. Before that they do nothing or answer false, 0
 * or -1.
 */
#include "korva/sim/demo.h"

#include "korva/sim/doubles.h"

namespace korva::sim {

namespace {

// The device is known only when the link opens the port, so the choice is made there.
class RoutingSerialPort final : public SerialPort {
 public:
  RoutingSerialPort(std::function<std::unique_ptr<SerialPort>()> demo, DemoLine::PortFactory system,
                    std::string demoDevice)
      : demo_(std::move(demo)), system_(system), demoDevice_(std::move(demoDevice)) {}

  // The real port's reason passes through, so its message tells the fix.
  SerialOpen open(const std::string& device) override {
    if (port_ && port_->isOpen()) return SerialOpen::Busy;
    // Each open makes a fresh port, so one object can serve the demo device and later a real one.
    // Without a system factory the result is Failed.
    port_ = device == demoDevice_ ? demo_() : (system_ ? system_() : nullptr);
    return port_ ? port_->open(device) : SerialOpen::Failed;
  }
  void close() override {
    if (port_) port_->close();
  }
  bool isOpen() const override { return port_ && port_->isOpen(); }
  bool setLine(std::uint32_t baud, SerialParity parity) override { return port_ && port_->setLine(baud, parity); }
  void setQueueSizes(std::size_t receive, std::size_t transmit) override {
    if (port_) port_->setQueueSizes(receive, transmit);
  }
  void setTimeouts(const SerialTimeouts& timeouts) override {
    if (port_) port_->setTimeouts(timeouts);
  }
  bool setModemLines(bool dtr, bool rts) override { return port_ && port_->setModemLines(dtr, rts); }
  std::size_t queued() override { return port_ ? port_->queued() : 0; }
  long read(std::span<std::uint8_t> out) override { return port_ ? port_->read(out) : -1; }
  long write(std::span<const std::uint8_t> bytes) override { return port_ ? port_->write(bytes) : -1; }
  unsigned takeErrors() override { return port_ ? port_->takeErrors() : 0; }

 private:
  std::function<std::unique_ptr<SerialPort>()> demo_;
  DemoLine::PortFactory system_;
  std::string demoDevice_;
  std::unique_ptr<SerialPort> port_;
};

}  // namespace

DemoLine::DemoLine(Clock& clock, std::string device)
    : clock_(clock), device_(std::move(device)), peer_(stativa27Online()) {}

std::unique_ptr<SerialPort> DemoLine::makePort(const PortFactory& system) {
  // The lambda keeps a pointer to this DemoLine, which must therefore outlive the port.
  return std::make_unique<RoutingSerialPort>(
      [this] { return std::make_unique<SimSerialPort>(peer_, clock_, device_); }, system, device_);
}

}  // namespace korva::sim
