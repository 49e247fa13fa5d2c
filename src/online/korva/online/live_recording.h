// The end of a live recording, shared by the runs that record one: the series information step,
// the information file and the version 4 copy; a cancelled information step deletes the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "korva/instrument/instrument.h"
#include "korva/online/online_recording.h"
#include "korva/series/series_writer.h"

namespace korva::online {

// `rows`: the scan count for the header, or nullopt to leave it 0 (the file reads to its end).
// 0 (the file kept, or deleted when the information step was cancelled: `kept` tells), or 144
// when the header could not be written (the file stays as it stands, kept).
int finishLiveRecording(instrument::Instrument& in, series::SeriesWriter& writer, std::optional<std::uint32_t> rows,
                        const RecordingHooks& hooks, std::u16string_view title, bool& kept);

}  // namespace korva::online
