// A main frame over a fresh context in temporary directories, its debug log on and a
// recording host of 800 x 600 pixels: the frame tests of the subsystems' commands.
#pragma once

#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/clock.h"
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

}  // namespace korva::app::test_frame
