// The program's main frame with all its subsystems, in a fresh configuration and data
// directory, on a recording host: commands run as the menu runs them.
#pragma once

#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/clock.h"
#include "korva/test_support.h"

namespace korva::app {

struct RealFrame {
  korva::test::TempDir config, data;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  RecordingWindowHost host{{800, 600}};
  AppContext ctx{ui, clock, log, config.path(), data.path()};
  MainFrame frame{ctx, host};

  RealFrame() { log.setEnabled(true); }
  void paint() {
    RecordingCanvas canvas({800, 600});
    frame.clientView().paint(canvas, {0, 0, 800, 600});
  }
};

}  // namespace korva::app
