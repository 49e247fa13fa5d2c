// The one owner of all process-wide state. Operations take what they need from it by
// reference; a test makes a fresh context in a temporary configuration directory.
//
// Each subsystem adds its state here as one member (keep one line per member).
#pragma once

#include <filesystem>
#include <functional>

#include "korva/app/frame_providers.h"
#include "korva/app/frame_services.h"
#include "korva/app/settings.h"
#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/directories.h"
#include "korva/image_decoder.h"
#include "korva/instrument/instrument.h"
#include "korva/lang/language.h"
#include "korva/online/value_display.h"
#include "korva/presentation/kbf.h"
#include "korva/presentation/workspace.h"
#include "korva/series/file_selection.h"
#include "korva/series/series_reader.h"
#include "korva/tables/table_description.h"
#include "korva/user_interface.h"

namespace korva::app {

struct AppContext {
  AppContext(UserInterface& ui, Clock& clock, DebugLog& log, std::filesystem::path configDir,
             std::filesystem::path dataDir)
      : ui(ui), clock(clock), log(log), configDir(std::move(configDir)), dataDir(std::move(dataDir)) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  UserInterface& ui;
  Clock& clock;
  DebugLog& log;
  std::filesystem::path configDir;  // all settings files
  std::filesystem::path dataDir;    // messages, help, history, start picture, company profile
  TemporaryDirectory temp;          // undo and other temporary files, removed at exit
  ImageDecoder* imageDecoder = nullptr;  // pictures; the shell sets it (headless runs show none)
  // The shell's hand-over to the user-interface thread, callable from any thread (USB plug
  // events come on the bus's thread); without it plug events are not watched.
  std::function<void(std::function<void()>)> toUiThread;

  // --- subsystem state (one member each) ---
  lang::Language language;     // current language and its texts
  lang::MessageFile messages;  // numbered messages of the current language
  FrameProviders providers;    // what the main frame reads from the subsystems
  DetachedFrame detachedFrame;  // stands in for the frame while there is none
  FrameServices* frame = &detachedFrame;  // what the main frame offers the subsystems
  Settings settings;           // the settings records and the run's program options
  series::SeriesReader seriesReader{&log};  // the current measurement file
  instrument::Instrument instrument{ui, clock, log, language, messages};  // link, identified instrument, RS485 bus
  series::FileSelection files;        // current directories and file names
  presentation::Workspace workspace;  // the six window slots and their layout
  presentation::GraphDescription graphDescription;  // the working graph description
  online::DisplayChoices displayChoices;  // the value display's channels, layout and configuration switch
  online::ValueDisplay valueDisplay{instrument, settings.rs485, displayChoices};  // "&Display reading"
  tables::TableDescription tableDescription;  // the working table description
  bool saveTableOptions = true;  // "Save options?" of the filter dialog: yes at start, then the last choice
};

}  // namespace korva::app
