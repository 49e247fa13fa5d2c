/*
 * Passes the instrument dialogue on to one transport object, chosen by the interface set in the
 * settings, through command and answer buffers shared with it. open() creates the transport;
 * before that and after close() the transfer calls answer NotSent, false or 0 instead of touching
 * a null pointer.
 */
#include "korva/instrument/link.h"

#include "korva/instrument/transports.h"
#include "korva/instrument/usb.h"

namespace korva::instrument {

// Without an events object the reference binds to the link's own quiet_, so no user of events_ has
// to test for null.
Link::Link(Clock& clock, DebugLog& log, DeviceInfo& device, LinkEvents* events)
    : clock_(clock), log_(log), device_(device), events_(events ? *events : quiet_) {}

Link::~Link() = default;

int Link::open() {
  // The same line keeps its transport, which reopens itself (with its own pause for TCP).
  if (!transport_ || via_ != settings.linkInterface()) {
    if (transport_) transport_->close();
    via_ = settings.linkInterface();
    transport_ = makeTransport(via_, {.clock = clock_, .log = log_, .events = events_, .settings = settings,
                                      .devices = devices, .device = device_, .command = command, .answer = answer});
  }
  return transport_->open();
}

void Link::close() {
  if (transport_) transport_->close();
  transport_.reset();
  device_.connected = 0;
}

bool Link::isOpen() const { return transport_ && transport_->isOpen(); }

int Link::transact(int length, int timeoutMs) { return transport_ ? transport_->transact(length, timeoutMs) : NotSent; }

bool Link::sendCommand(int length) { return transport_ && transport_->send(length); }

int Link::receiveAnswer() { return transport_ ? transport_->receive() : 0; }

void Link::reset() {
  if (transport_) transport_->reset();
}

// These four give null when no transport exists or another kind is in use. The link keeps
// ownership, so a pointer is dead after close() or a change of interface.
Rs232Transport* Link::rs232() { return dynamic_cast<Rs232Transport*>(transport_.get()); }
Rs485Transport* Link::rs485() { return dynamic_cast<Rs485Transport*>(transport_.get()); }
TcpTransport* Link::tcp() { return dynamic_cast<TcpTransport*>(transport_.get()); }
UsbTransport* Link::usb() const { return dynamic_cast<UsbTransport*>(transport_.get()); }

}  // namespace korva::instrument
