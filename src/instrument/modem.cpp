/*
 * Dials a modem from a dialog that sends the connect string and waits for the answer. dialModem()
 * runs the dialog with a procedure that writes the string at the start and then polls the port
 * from a one-second timer, until CONNECT arrives, the time runs out or the user cancels. Only the
 * first of these gives true.
 */
#include "korva/instrument/modem.h"

#include <string>

#include "korva/text.h"

namespace korva::instrument {

std::vector<std::uint8_t> modemLine(std::u16string_view text) {
  std::string bytes = narrow(text);
  std::vector<std::uint8_t> line(bytes.begin(), bytes.end());
  line.push_back('\r');
  line.push_back('\n');
  return line;
}

namespace {

constexpr int ModemLabelId = 2301;
constexpr int ModemStringId = 2302;
constexpr int ModemProgressId = 2303;
constexpr int ModemTimerId = 1;
constexpr int ModemSeconds = 45;

// Keeps a reference to the port, which must outlive the dialog. Each way out stops the timer
// before it ends the dialog.
class ModemDialProcedure final : public DialogProcedure {
 public:
  ModemDialProcedure(SerialPort& port, std::u16string connectString)
      : port_(port), connectString_(std::move(connectString)) {}

  void onInit(DialogContext& ctx) override {
    port_.write(modemLine(connectString_));
    received_.clear();
    ctx.setTimer(ModemTimerId, 1000);
    ctx.setText(ModemStringId, connectString_);
    count_ = ModemSeconds;
    ctx.setProgress(ModemProgressId, 100);
  }

  void onTimer(DialogContext& ctx, int timer) override {
    if (timer != ModemTimerId) return;
    std::size_t free = ReceptionSize - received_.size();
    // Asks for no more than is queued, so a tick need not wait for bytes, and for no more than
    // still fits into the 199 characters.
    std::size_t n = std::min(port_.queued(), free);
    if (n > 0) {
      std::string chunk(n, '\0');
      long got = port_.read(std::span(reinterpret_cast<std::uint8_t*>(chunk.data()), n));
      if (got > 0) received_.append(chunk, 0, static_cast<std::size_t>(got));
    }
    // The search covers all text received so far, so a word split over two ticks, CON and then
    // NECT, is still found. It comes before the countdown, so an answer in the last tick counts.
    if (received_.find("CONNECT") != std::string::npos) {
      ctx.killTimer(ModemTimerId);
      ctx.end(IdOk);
      return;
    }
    --count_;
    // The bar runs backwards: the first tick shows 44 * 100 / 45 = 97, the last one 0.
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

bool dialModem(UserInterface& ui, const lang::Language& language, SerialPort& port, std::u16string_view connectString) {
  DialogTemplate templ = modemDialTemplate();
  ModemDialProcedure procedure(port, std::u16string(connectString));
  return lang::runDialog(ui, language, templ, procedure) == IdOk;
}

}  // namespace korva::instrument
