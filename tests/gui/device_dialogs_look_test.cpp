// The device dialogs as the program opens them, filled by their own procedures from a
// simulated RS485 bus: every text they show fits its control, in German, English and Russian.
// With $KORVAMON_SHOT_DIR set each dialog is also saved there as <dialog>-<language>.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/gui/qt_dialog.h"
#include "korva/instrument/device_dialogs.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/linearisation.h"
#include "korva/lang/language.h"
#include "korva/sim/doubles.h"
#include "korva/sim/instruments.h"
#include "korva/sim/peers.h"
#include "korva/test_support.h"
#include "korva/text.h"
#include "korva/user_interface.h"

using namespace korva;

namespace {

// Opens every dialog in the shell, looks at it and closes it again.
class LookingUi final : public ScriptedUserInterface {
 public:
  int language = lang::English;
  std::string tag;  // added to the picture's name
  std::vector<std::string> problems;
  std::vector<int> shown;

  // Runs inside the program's own dialog functions, in place of a user. It collects what it finds
  // in `problems` and lets the tests report it, because a gtest ASSERT cannot leave a function
  // that returns a value. The answer is IdCancel on both paths, so the calling function goes on as
  // after a cancelled dialog.
  int runDialog(const DialogTemplate& templ, DialogProcedure& procedure) override {
    gui::QtDialog d(templ, procedure);
    // A dialog that does not start is not entered in `shown`, so the tests notice it when they
    // compare the list of ids.
    if (!d.start()) return IdCancel;
    d.show();
    if (!QTest::qWaitForWindowExposed(&d)) problems.push_back("dialog " + std::to_string(templ.id) + " not shown");
    shown.push_back(templ.id);
    for (const ControlTemplate& c : templ.controls) {
      QWidget* w = d.widget(c.id);
      // Hidden controls are left out, because their size and place do not matter to the reader.
      if (!w || !w->isVisible()) continue;
      const std::string name = "dialog " + std::to_string(templ.id) + " control " + std::to_string(c.id) +
                               " language " + std::to_string(language);
      if (!d.rect().contains(w->geometry())) problems.push_back(name + " outside the dialog");
      // A label that wraps its words may need more than one line, so its one-line width says
      // nothing and it is passed over.
      if (auto* label = qobject_cast<QLabel*>(w);
          label && !label->text().isEmpty() && !label->wordWrap() && label->sizeHint().width() > label->width())
        problems.push_back(name + " cuts off \"" + label->text().toStdString() + "\"");
      if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
        // A push button is judged by the width of its text plus 6 pixels: a text of 60 needs a
        // button of 66. Check boxes and radio buttons use the size hint, which also counts the
        // indicator beside the text.
        const int needed = qobject_cast<QPushButton*>(w) ? button->fontMetrics().horizontalAdvance(button->text()) + 6
                                                         : button->sizeHint().width();
        if (needed > button->width()) problems.push_back(name + " cuts off \"" + button->text().toStdString() + "\"");
      }
    }
    // A variable that is set but empty counts as not set; otherwise the pictures would go to the
    // root directory.
    if (const char* dir = std::getenv("KORVAMON_SHOT_DIR"); dir && *dir) {
      // The tag keeps apart two pictures of the same dialog in the same language. Both tests open
      // the linearisation dialog, and without "-digital" the later picture would overwrite the
      // earlier one.
      const std::string file =
          std::string(dir) + "/" + std::to_string(templ.id) + tag + "-" + std::to_string(language) + ".png";
      d.grab().save(QString::fromStdString(file));
    }
    d.close();
    return IdCancel;
  }
};

// The instrument side of the program on simulated parts. `in` is built from references to the
// members declared above it, so it has to stay below them.
struct Bench {
  VirtualClock clock;
  LookingUi ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  instrument::Instrument in{ui, clock, log, language, messages};
  // The unit is written as two literals because a hex escape takes in all hex digits that follow
  // it, and C is one of them.
  sim::Rs485BusPeer peer{{sim::parivo(1, {{.letter = 'p', .number = 1, .unit = "bar"},
                                          {.letter = 't',
                                           .number = 2,
                                           .unit = "\xF8"
                                                   "C"}}),
                          sim::parivo(2, {{.letter = 'p', .number = 1}})}};

  // The port function captures `this`, so a Bench must stay where it was built. Each call makes a
  // new port on the same peer and clock, so a reopened link meets the same simulated instruments.
  explicit Bench(int code) {
    ui.language = code;
    language.switchTo(code, nullptr, log);
    in.link.devices.portPath = [](int) { return std::string("/dev/ttySIM0"); };
    in.link.devices.serialPort = [this] { return std::make_unique<sim::SimSerialPort>(peer, clock); };
    in.link.settings.interface = static_cast<std::uint8_t>(instrument::LinkInterface::Rs485);
    // Matches the two simulated stations, 1 and 2.
    in.link.settings.highestRs485Address = 2;
  }
};

// Two USB slots standing in for the one simulated line.
class TwoSlots final : public instrument::UsbInstrumentList {
 public:
  explicit TwoSlots(sim::Rs232Peer& peer) : peer_(peer) {}
  int deviceCount() const override { return 2; }
  int currentSlot() const override { return current_; }
  // Swaps the instrument at the far end of the one line: slot 0 becomes a stativa43Long, any other
  // slot a stativa41. Whatever is read over the line afterwards comes from the newly chosen one.
  void selectSlot(int slot) override {
    current_ = slot;
    peer_.instrument() = slot == 0 ? sim::stativa43Long() : sim::stativa41();
  }
  // The second slot has an empty serial number, so the list is also drawn with a device that has
  // none.
  std::u16string serialNumber(int slot) override { return slot == 0 ? u"KV-004711" : u""; }

 private:
  sim::Rs232Peer& peer_;
  int current_ = 0;
};

}  // namespace

// Uses one Bench for two links in turn: first the device list over RS232 with two USB slots, then
// the linearisation over an RS485 bus.
TEST(DeviceDialogsLook, DeviceListAndDigitalLinearisation) {
  for (int code : {lang::German, lang::English, lang::Russian}) {
    Bench b(code);
    sim::Rs232Peer line(sim::stativa43Long());
    // Replaces the port function that Bench installed. It captures the local `line`, which lives
    // until the end of the loop pass.
    b.in.link.devices.serialPort = [&] { return std::make_unique<sim::SimSerialPort>(line, b.clock); };
    b.in.link.settings.interface = static_cast<std::uint8_t>(instrument::LinkInterface::Rs232);
    ASSERT_EQ(b.in.link.open(), 0);
    TwoSlots usbSlots(line);
    b.in.usbList = &usbSlots;
    instrument::showDeviceList(b.in);

    // On a bus, a Parivo with two frequency channels, the first a speed: only the second can
    // be linearised, in the digital mode.
    sim::SimInstrument frequency =
        sim::parivo(1, {{.letter = 'n', .number = 1, .unit = "U/min"}, {.letter = 'f', .number = 2, .unit = "Hz"}});
    // The identification has to agree with the channel list above: no analogue channels and two
    // frequency channels.
    frequency.identification = sim::encodeLongIdentification(
        {.type = 0x0009, .version = 0x1200, .adChannels = 0, .frequencyChannels = 2, .name = "Parivo"});
    sim::Rs485BusPeer bus({frequency});
    // Takes the USB list away before the bus is connected, so the slots play no part in the second
    // half.
    b.in.usbList = nullptr;
    b.in.link.devices.serialPort = [&] { return std::make_unique<sim::SimSerialPort>(bus, b.clock); };
    b.in.link.settings.interface = static_cast<std::uint8_t>(instrument::LinkInterface::Rs485);
    // This bus has a single station, so the limit of 2 set by Bench is lowered.
    b.in.link.settings.highestRs485Address = 1;
    ASSERT_EQ(instrument::connectInstrument(b.in, false), 0);
    b.ui.tag = "-digital";
    instrument::editLinearisation(b.in);
    // Compares the order as well as the ids, so a dialog that is missing, opened twice or opened
    // in the wrong order fails.
    EXPECT_EQ(b.ui.shown, (std::vector<int>{instrument::DeviceListDialogId, instrument::LinearisationDialogId}))
        << code;
    // Turns the collected problems into test failures, with one message for each control that does
    // not fit.
    for (const auto& p : b.ui.problems) ADD_FAILURE() << p;
  }
}

// Runs four dialogs on the two-station bus that Bench sets up. Since runDialog() cancels them all,
// texts put into `config` here serve to fill the controls and are not confirmed by any dialog.
TEST(DeviceDialogsLook, FilledDialogsAreReadable) {
  for (int code : {lang::German, lang::English, lang::Russian}) {
    Bench b(code);
    ASSERT_EQ(instrument::connectInstrument(b.in, false), 0);
    instrument::showDeviceParameters(b.in);
    instrument::Rs485Configuration config;
    config.stations[0].channels[0] = {u"P", u"mbar", u"Pumpe 1234"};
    config.stations[0].channels[1] = {u"dT", u"\u00B0C", u"Vorlauf"};
    config.stations[30].channels[2] = {u"QQQQ", u"l/min", u"Rücklauf12"};
    test::TempDir dir;
    instrument::configureRs485(b.in, config, dir.path());
    // Cancelled above, so the table is the (missing) file's again: fill one address anew.
    config.stations[0].channels[0] = {u"P", u"mbar", u"Pumpe 1234"};
    config.stations[0].channels[2] = {u"QQQQ", u"l/min", u"Rücklauf12"};
    instrument::editChannelDefinition(b.in, config.stations[0]);
    instrument::editLinearisation(b.in);
    EXPECT_EQ(b.ui.shown, (std::vector<int>{instrument::DeviceParameterDialogId, instrument::Rs485ConfigDialogId,
                                            instrument::ChannelDefinitionDialogId, instrument::LinearisationDialogId}))
        << code;
    for (const auto& p : b.ui.problems) ADD_FAILURE() << p;
  }
}
