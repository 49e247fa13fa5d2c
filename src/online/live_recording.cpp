/*
 * Closes the series file of a live recording: it finishes the scan count when one is given, lets
 * the information hook drop the file, then writes the header, the information file and, if wanted,
 * the version 4 copy.
 */
#include "korva/online/live_recording.h"

#include <system_error>

#include "korva/instrument/information_writer.h"
#include "korva/series/legacy.h"

namespace korva::online {

int finishLiveRecording(instrument::Instrument& in, series::SeriesWriter& writer, std::optional<std::uint32_t> rows,
                        const RecordingHooks& hooks, std::u16string_view title, bool& kept) {
  kept = true;
  if (!writer.isOpen()) return 0;
  const std::filesystem::path path = writer.path();
  if (rows && series::finishSeries(writer, *rows, false) != series::kCodeOk) {
    writer.close();
    return kMsgRecordingFailed;
  }
  // A nonzero result discards the recording. The writer is closed before the removal because
  // Windows can refuse to delete an open file; 0 is returned, so only `kept` tells the caller.
  if (hooks.information && hooks.information(writer.header()) != 0) {
    writer.close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    kept = false;
    return 0;
  }
  if (writer.writeHeaderAndClose() != series::kCodeOk) return kMsgRecordingFailed;
  instrument::LinkCursor cursor(in.ui);
  instrument::writeInformationFile(in, nullptr, writer.header(), path, title, 0, in.language);
  if (hooks.version4Copy) {
    const int v4 = series::writeVersion4Copy(path, in.language.effective());
    if (v4 != 0 && hooks.showError) hooks.showError(v4);
  }
  return 0;
}

}  // namespace korva::online
