// The two commands that start a stream: "Online Mode" (the parameter dialog 184, or its
// Stativa 33 and 43 variants 243 and 234, then a recording drawn in the online window) and
// "Measure" (its dialog 205 and the counter dialog 206; the values are collected in memory and
// written at the end).
#pragma once

#include <functional>
#include <memory>

#include "korva/dialog.h"
#include "korva/instrument/instrument.h"
#include "korva/online/online_parameters.h"
#include "korva/online/online_presets.h"
#include "korva/online/online_recording.h"
#include "korva/online/online_window.h"
#include "korva/online/rs485_online.h"
#include "korva/online/value_display.h"
#include "korva/series/file_dialog.h"

namespace korva::online {

inline constexpr int OnlineDialogId = 184;
inline constexpr int OnlineDialogSt43Id = 234;
inline constexpr int OnlineDialogSt33Id = 243;
inline constexpr int MeasureDialogId = 205;
inline constexpr int RunDialogId = 206;
inline constexpr int kOnlineHelp = 203;

enum OnlineControl : int {
  OnlVariablesLabel = 1831,
  OnlVariables = 1832,
  OnlFromHead = 1833,
  OnlToHead = 1834,
  OnlXAxisLabel = 1835,
  OnlTime = 1836,
  OnlVariable = 1837,
  OnlScale = 1838,
  OnlGrid = 1839,
  OnlShowValues = 1840,
  OnlZeroLine = 1841,
  OnlMonitoringLabel = 1842,
  OnlMonitoring = 1843,
  OnlFactorLabel = 1844,  // "(*10 ms)"; the Stativa 33 and 43 variants: OnlFactorMsLabel
  OnlFactor = 1845,
  OnlRange = 1846,        // "(%d ms ... 2.5 sec)"
  OnlNameLabel = 1847,
  OnlName = 1848,
  OnlSave = 1849,
  OnlLoad = 1858,
  OnlFactorMsLabel = 1859,
  OnlFromHead2 = 1876,  // the heads of the second column of rows
  OnlToHead2 = 1877,
  OnlRowCheck = 19100,  // + row: the check box with the designation
  OnlRowFrom = 19140,
  OnlRowTo = 19180,
  OnlRowAxis = 19220,   // the row's radio of the x axis
  // "Measure"
  MeaNameLabel = 2051,
  MeaName = 2052,
  MeaRateLabel = 2053,
  MeaRate = 2054,
  MeaRecordsLabel = 2055,
  MeaRecords = 2056,
  MeaVariablesLabel = 2057,
  MeaVariables = 2058,
  MeaAvailableLabel = 2059,
  MeaAvailable = 2060,
  // The run's counter
  RunFileLabel = 2061,
  RunFile = 2062,
  RunRateLabel = 2063,
  RunRate = 2064,
  RunCountLabel = 2065,
  RunCount = 2066,
};

const DialogTemplate& onlineParameterTemplate(int dialogId);  // 184, 234 or 243
const DialogTemplate& measureTemplate();
const DialogTemplate& runTemplate();
// The parameter dialog of this instrument.
int onlineDialogFor(const instrument::DeviceInfo& device);

struct OnlineEnv {
  series::FileChoiceEnv& files;
  OnlinePresets presets;
  bool version4Copy = false;
  std::function<series::RecordingDate()> now;
  std::function<void(std::u16string_view)> log;
  // Where the online window opens: the main window's client area, the debug log and the
  // option "Use colours", which the window holds on while it shows.
  WindowHost* mainClient = nullptr;
  DebugLog* debugLog = nullptr;
  std::uint8_t* colours = nullptr;
  // "Online Mode" on the RS485 interface: the channel names of the bus addresses and the
  // display's choices (its use-configuration switch among them). Without them the command says
  // the instrument cannot stream this way (85).
  const instrument::Rs485Configuration* rs485Config = nullptr;
  DisplayChoices* displayChoices = nullptr;
  // Another window over the run (tests); true when it took the run.
  std::function<bool(const OnlineDisplaySetup&, OnlineRun&)> openWindow;
};

// The run of the online mode and its window, kept while the window is open and until the next
// start (the window is never dropped from inside a call of the run it makes).
struct OnlineState {
  std::unique_ptr<OnlineWindow> window;
  std::unique_ptr<OnlineRecording> run;
  std::unique_ptr<BusOnlineRun> busRun;
  // The RS485 form's settings of the last run (display ranges, times), kept for the next.
  std::optional<OnlineParameters> busParameters;
  bool measuring = false;
  bool busy() const { return measuring || (run && run->active()) || (busRun && busRun->active()); }
};

// "Online Mode".
void startOnlineMode(instrument::Instrument& in, OnlineState& state, OnlineEnv& env);
// "Online Mode" on the RS485 interface: the channel selection (12 at most), the parameter
// dialog's RS485 form, the file name, then the bus run in the online window.
void startRs485Online(instrument::Instrument& in, OnlineState& state, OnlineEnv& env);

// The rows of the RS485 form, one per chosen bus channel: with the use-configuration switch on
// and a variable configured for the address and channel, that variable and its unit; else the
// letters of the channel's designation and its occurrence number, without a unit.
std::vector<ChannelEntry> busDialogRows(const instrument::Rs485Bus& bus, const instrument::Rs485Configuration& config,
                                        bool useConfiguration, std::span<const BusChannel> channels);
// "Available variables:" of the RS485 form: the labels one after the other, a label of one
// character followed by a blank.
std::u16string busAvailableVariables(std::span<const ChannelEntry> rows);
// What the checked RS485 form starts: the file's columns (the shown channels in slot and bit
// order, named as their rows) and the window's curves.
BusRunSetup busRunSetup(const OnlineParameters& p, std::span<const BusChannel> channels,
                        std::span<const ChannelEntry> rows, std::vector<BusSlot> slots, const std::filesystem::path& path);

// "Measure".
void startMeasure(instrument::Instrument& in, OnlineState& state, OnlineEnv& env);

// "Measure"'s variables: "?" for every entry, else comma-separated designations of the list
// (an optional "d" or U+00E4, a letter, a number), each counted once. The positions in list
// order, or nullopt when one is not in the list.
std::optional<std::vector<int>> parseMeasureVariables(std::u16string_view text, std::span<const ChannelEntry> list);
// The scanning rate in seconds as the interval in ms (trunc(rate x 1000 + 0.4)); nullopt when
// not a number from the instrument's shortest interval up to 60 s.
std::optional<std::uint32_t> parseMeasureRate(std::u16string_view text, std::uint32_t minimumMs);

}  // namespace korva::online
