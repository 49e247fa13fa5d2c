// "Read memory": the choice of a series (181), its transfer (182) and the transfer of all
// series of a memory-card instrument (183).
#pragma once

#include <functional>

#include "korva/dialog.h"
#include "korva/instrument/readout.h"
#include "korva/series/file_dialog.h"

namespace korva::instrument {

inline constexpr int SelectSeriesDialogId = 181;
inline constexpr int TransferDialogId = 182;
inline constexpr int TransferAllDialogId = 183;
// The Instruments page describes reading the memory; there is no page of its own.
inline constexpr int kReadoutHelp = 200;
enum ReadoutControl : int {
  SelectSeriesList = 1816,
  SelectAllSeries = 1817,
  TransferSeriesLabel = 1818,
  TransferSeriesValue = 1819,
  TransferChannelsLabel = 1820,
  TransferChannelsValue = 1821,
  TransferIntervalLabel = 1822,
  TransferIntervalValue = 1823,
  TransferRowsLabel = 1824,
  TransferRowsValue = 1825,
  TransferNameLabel = 1826,
  TransferNameEdit = 1827,
  TransferStatusLabel = 1828,
  TransferStatusValue = 1829,
  TransferProgress = 1830,
};

const DialogTemplate& selectSeriesTemplate();
const DialogTemplate& transferTemplate(int dialogId);  // 182 or 183

struct ReadoutEnv {
  series::FileChoiceEnv& files;
  bool version4Copy = false;           // "Save MWF- files in format KORVAmon version 4 (no unicode)?"
  std::function<void()> endOnline;     // ends a running online mode first
  std::function<series::RecordingDate()> now;
};

// ReadMemory, the menu command.
void readMemory(Instrument& in, ReadoutState& state, ReadoutEnv& env);

}  // namespace korva::instrument
