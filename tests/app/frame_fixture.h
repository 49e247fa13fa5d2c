// A main frame over a fresh context in temporary directories, its debug log on and a
// recording host of 800 x 600 pixels: the frame tests of the subsystems' commands.
#pragma once

#include <memory>
#include <string>

#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/clock.h"
#include "korva/sim/doubles.h"
#include "korva/sim/peers.h"
#include "korva/test_support.h"

namespace korva::app::test_frame {

struct FrameFixture {
  test::TempDir config, data;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  RecordingWindowHost host{{800, 600}};
  AppContext ctx{ui, clock, log, config.path(), data.path()};
  MainFrame frame{ctx, host};

  FrameFixture() { log.setEnabled(true); }
  void paint() {
    RecordingCanvas canvas({800, 600});
    frame.clientView().paint(canvas, {0, 0, 800, 600});
  }
};

// The frame with a simulated instrument on COM1.
struct InstrumentFrame : FrameFixture {
  sim::Rs232Peer peer;
  explicit InstrumentFrame(sim::SimInstrument instrument) : peer(std::move(instrument)) {
    ctx.settings.options.link.interface = static_cast<std::uint8_t>(instrument::LinkInterface::Rs232);
    ctx.settings.options.link.port = 0;
    ctx.instrument.link.devices.portPath = [](int) { return std::string("/dev/ttySIM0"); };
    ctx.instrument.link.devices.serialPort = [this]() -> std::unique_ptr<SerialPort> {
      return std::make_unique<sim::SimSerialPort>(peer, clock);
    };
  }
};

}  // namespace korva::app::test_frame
