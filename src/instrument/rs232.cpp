#include <string>

#include "korva/instrument/frames.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/link.h"
#include "korva/text.h"

namespace korva::instrument {

namespace {

std::uint32_t baudRate(std::uint8_t index) {
  switch (index) {
    case 0: return 2400;
    case 1: return 9600;
    case 2: return 19200;
    case 3: return 38400;
    default: return 57600;
  }
}

std::vector<std::uint8_t> asciiLine(std::u16string_view text) {
  std::string bytes = narrow(text);
  std::vector<std::uint8_t> line(bytes.begin(), bytes.end());
  line.push_back('\r');
  line.push_back('\n');
  return line;
}

constexpr int ModemLabelId = 2301;
constexpr int ModemStringId = 2302;
constexpr int ModemProgressId = 2303;
constexpr int ModemTimerId = 1;
constexpr int ModemSeconds = 45;

// Dials, then waits for "CONNECT" with a countdown of 45 one-second ticks.
class ModemDialProcedure final : public DialogProcedure {
 public:
  ModemDialProcedure(SerialPort& port, std::u16string connectString)
      : port_(port), connectString_(std::move(connectString)) {}

  void onInit(DialogContext& ctx) override {
    auto line = asciiLine(connectString_);
    port_.write(line);
    received_.clear();
    ctx.setTimer(ModemTimerId, 1000);
    ctx.setText(ModemStringId, connectString_);
    count_ = ModemSeconds;
    ctx.setProgress(ModemProgressId, 100);
  }

  void onTimer(DialogContext& ctx, int timer) override {
    if (timer != ModemTimerId) return;
    std::size_t free = ReceptionSize - received_.size();
    std::size_t n = std::min(port_.queued(), free);
    if (n > 0) {
      std::string chunk(n, '\0');
      long got = port_.read(std::span(reinterpret_cast<std::uint8_t*>(chunk.data()), n));
      if (got > 0) received_.append(chunk, 0, static_cast<std::size_t>(got));
    }
    if (received_.find("CONNECT") != std::string::npos) {
      ctx.killTimer(ModemTimerId);
      ctx.end(IdOk);
      return;
    }
    --count_;
    ctx.setProgress(ModemProgressId, count_ * 100 / ModemSeconds);
    if (count_ <= 0) {
      ctx.killTimer(ModemTimerId);
      ctx.end(IdCancel);
    }
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (control == IdCancel && notify == Notify::Clicked) {
      ctx.killTimer(ModemTimerId);
      ctx.end(IdCancel);
    }
  }

 private:
  static constexpr std::size_t ReceptionSize = 199;
  SerialPort& port_;
  std::u16string connectString_;
  std::string received_;
  int count_ = ModemSeconds;
};

}  // namespace

DialogTemplate modemDialTemplate() {
  DialogTemplate t;
  t.id = ModemDialogId;
  t.caption = u"Initialisation modem";
  t.size = {200, 80};
  t.controls = {
      {.id = ModemLabelId, .kind = ControlKind::Label, .label = u"Connect string:", .rect = {10, 10, 70, 10}},
      {.id = ModemStringId, .kind = ControlKind::Label, .rect = {85, 10, 105, 10}},
      {.id = ModemProgressId, .kind = ControlKind::Progress, .rect = {10, 30, 180, 12}},
      {.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = {75, 55, 50, 14}},
  };
  return t;
}

bool Link::rs232Open() {
  rs232Close();
  rs232_ = openSerialPort(u"RS232");
  if (!rs232_) return false;
  std::uint32_t baud = baudRate(settings.baud);
  if (!rs232_->setLine(baud, SerialParity::None)) {
    rs232_->close();
    rs232_.reset();
    return false;
  }
  std::uint32_t v = baud == 2400 ? 10 : baud == 9600 ? 3 : 2;
  if (settings.radio) v = 1000;
  if (settings.modem) v = 10;
  rs232_->setTimeouts({.readInterval = v, .readTotalMultiplier = v, .readTotalConstant = 5,
                       .writeTotalMultiplier = v, .writeTotalConstant = 100});
  if (settings.modem && !modemDial()) {
    rs232_->close();
    rs232_.reset();
    return false;
  }
  reset();
  lastSend232_ = clock_.ticks();
  clock_.sleep(settings.modem ? 250 : 1250);
  return true;
}

void Link::rs232Close() {
  if (!rs232IsOpen()) {
    rs232_.reset();
    return;
  }
  if (settings.modem) modemHangUp();
  rs232_->close();
  rs232_.reset();
}

bool Link::modemDial() {
  DialogTemplate templ = modemDialTemplate();
  ModemDialProcedure procedure(*rs232_, settings.connectString);
  return lang::runDialog(ui_, language_, templ, procedure) == IdOk;
}

void Link::modemHangUp() {
  if (!settings.modem || !rs232IsOpen()) return;
  const std::uint8_t escape[] = {'+', '+', '+'};
  rs232_->write(escape);
  clock_.sleep(1000);
  if (!settings.disconnectString.empty()) rs232_->write(asciiLine(settings.disconnectString));
}

bool Link::rs232SendFrame(int length) {
  if (!rs232IsOpen() || length < 0 || length > static_cast<int>(CommandBufferSize)) return false;
  waitSince(lastSend232_, 100);
  lastSend232_ = clock_.ticks();
  discardQueued(*rs232_);
  std::vector<std::uint8_t> frame = encodeDleFrame(std::span(command.data(), static_cast<std::size_t>(length)));
  std::span<const std::uint8_t> bytes(frame);
  if (rs232_->write(bytes.first(bytes.size() - 2)) <= 0) return false;
  if (rs232_->write(bytes.last(2)) < 2) return false;
  std::uint32_t ackWait = settings.radio ? 1000 : settings.modem ? 500 : 150;
  std::uint64_t start = clock_.ticks();
  while (rs232_->queued() == 0) {
    if (clock_.ticks() - start >= ackWait) return false;
    clock_.sleep(1);
  }
  while (rs232_->queued() > 0) {
    std::uint8_t b = 0;
    if (rs232_->read(std::span(&b, 1)) != 1) return false;
    if (b == Ack) return true;
  }
  return false;
}

int Link::rs232ReceiveFrame() {
  if (!rs232IsOpen() || rs232_->queued() == 0) return 0;
  if (rs232_->read(std::span(answer.data(), 1)) != 1) return 0;
  if (answer[0] == Nak) {
    ui_.beep();
    return -2;
  }
  if (answer[0] != Dle) {
    ui_.beep();
    // A stray byte followed by more is taken as the frame's start.
    if (rs232_->queued() == 0) return 0;
  }
  DleBodyDecoder decoder{std::span<std::uint8_t>(answer).subspan(1)};
  FrameStatus status = FrameStatus::NeedMore;
  std::uint64_t start = clock_.ticks();
  while (status == FrameStatus::NeedMore) {
    if (clock_.ticks() - start > 3000) {
      status = FrameStatus::Invalid;
      break;
    }
    if (rs232_->queued() == 0) {
      clock_.sleep(1);
      continue;
    }
    std::uint8_t b = 0;
    if (rs232_->read(std::span(&b, 1)) != 1) continue;
    status = decoder.feed(b);
  }
  if (status == FrameStatus::Complete) clock_.sleep(10);
  const std::uint8_t reply = status == FrameStatus::Complete ? Ack : Nak;
  rs232_->write(std::span(&reply, 1));
  if (status != FrameStatus::Complete) return -1;
  int n = static_cast<int>(decoder.stored()) + 1;
  if (n == 3 && answer[1] == '?') return 0;
  return n;
}

int Link::rs232Transact(int length, int timeoutMs) {
  std::uint64_t limit = static_cast<std::uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  if (settings.radio) limit *= 4;
  if (device_.type == device::Stativa43) limit *= 2;
  if (!rs232SendFrame(length)) {
    clock_.sleep(settings.modem ? 1000 : 550);
    if (!rs232SendFrame(length)) return NotSent;
  }
  if (settings.modem) limit *= 4;
  std::uint64_t sent = lastSend232_;
  int r = 0;
  for (;;) {
    r = rs232ReceiveFrame();
    if (r != 0 || clock_.ticks() - sent > limit) break;
    clock_.sleep(1);
  }
  return r == -2 ? 0 : r;
}

}  // namespace korva::instrument
