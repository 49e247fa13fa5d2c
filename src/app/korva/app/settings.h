// All settings of the run: the records read at start-up with their presets, and what the
// program keeps beside them while it runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "korva/app/options_record.h"
#include "korva/app/port_table.h"
#include "korva/app/start_record.h"
#include "korva/online/online_presets.h"
#include "korva/instrument/rs485_config.h"
#include "korva/presentation/graph_options.h"
#include "korva/presentation/manual_scaling.h"
#include "korva/series/conversion_options.h"
#include "korva/tables/table_options.h"

namespace korva::app {

struct Settings {
  StartRecord start;             // layout number and the three standard directories
  std::u16string tableDirectory;  // the format directory at start-up
  OptionsRecord options;         // holds the link settings
  bool standardFileDialogs = true;  // in use: the options record's flag as last confirmed
  bool saveOptions = true;          // the options dialog's "Save options?" choice for this run
  presentation::GraphOptions graph;
  presentation::ManualScaling manualScaling;
  tables::TableOptions table;
  series::ConversionOptions conversion;
  instrument::Rs485Configuration rs485;
  online::OnlinePresets online;
  PortTable ports;
  // Where a start record the program could not take as its own was kept at start-up (it
  // is rewritten at exit); empty when there was none.
  std::filesystem::path startRecordKeptAs;
};

// The message that tells where a start record was kept.
inline constexpr int kStartRecordKeptMessage = 138;

// The files an older installation may hand over, in the order they are moved.
inline constexpr const char* kMovedSettingsFiles[] = {
    kStartFile, kOptionsFile, presentation::kGraphOptionsFile, presentation::kManualScalingFile,
    tables::kTableOptionsFile, series::kConversionOptionsFile, instrument::kRs485ConfigurationFile,
};

// Where an older installation left its settings: $KORVAMON_IMPORT_DIR, if set.
std::optional<std::filesystem::path> importDirectory();

// ReadStartupSettings: presets, then every settings file of `configDir`. When the directory
// does not exist yet it is made (mode 0700) and the settings of `importDir` are copied into
// it; the old files stay. A directory or options file that others may read is tightened to
// 0700 / 0600, temporary files of saves that were killed are removed, and a start record
// larger than the program writes (or no regular file) is renamed "<name>.bak"
// (startRecordKeptAs). Nothing is shown: the result is 0, or the message of the RS485
// configuration (125) for the caller to show once the messages are loaded.
int readStartupSettings(Settings& settings, const std::filesystem::path& configDir,
                        const std::optional<std::filesystem::path>& importDir);

}  // namespace korva::app
