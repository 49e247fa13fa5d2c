// Measurement file to text: the Standard layout (header marking, field and record formats,
// decimal sign), the Special layout and the layout for DiaDem. Text is UTF-16LE with its
// byte order mark.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "korva/lang/language.h"
#include "korva/series/conversion_options.h"
#include "korva/series/series_reader.h"

namespace korva::series {

inline constexpr int kCodeCannotCreateText = 2;
inline constexpr int kCodeTextNotReplaced = 68;

// printf's "%*.3f" of a single-precision value, right-aligned in `width` characters, with
// `decimal` for the point. Writes at most 64 characters; returns the count.
std::size_t formatFixed3(float value, int width, char decimal, char* out);

// The series name of a file: its name without directory and without ".MWF" / ".mwf"
// (bytes that are not UTF-8 shown as U+FFFD).
std::u16string seriesNameOf(const std::filesystem::path& path);
// "<directory>/<series name><extension>": the file beside `path` of the same series. File
// names are bytes: a name that is not UTF-8 is kept as it is.
std::filesystem::path seriesSibling(const std::filesystem::path& path, std::string_view extension);

// How the data rows are made: the scans are read in order into chunks of `scans` scans, each
// chunk is formatted on one of `workers` threads and the chunks are written in order. 0 means
// chosen from the data and the machine; tests set a few scans so that every pass crosses chunks.
// The text is the same for every choice.
struct ExportChunks {
  std::size_t scans = 0;
  unsigned workers = 0;
};

// Writes the text of the series `source` into `target` (replacing it). For the DiaDem layout
// the information file beside the source is read. 0, the code of openSeries, or 2 (the text
// file cannot be created or written; nothing is then left under its name). The reader is closed.
int writeTextExport(SeriesReader& reader, const std::filesystem::path& source, const std::filesystem::path& target,
                    const ConversionOptions& options, const lang::Language& language, const ExportChunks& chunks = {});

struct ExportQuestions {
  // "New name": the target the user names (its name is cut at the first "." and ".TXT"
  // appended); nullopt when cancelled.
  std::function<std::optional<std::filesystem::path>()> askName;
  // "File exists. Overwrite?" for a target named after the source: true for yes.
  std::function<bool()> overwrite;
};

// ExportText: the target by the target name option, then writeTextExport. 0, -1 (name
// dialog cancelled), 68 (target exists and is not replaced), or a code of writeTextExport.
int exportText(SeriesReader& reader, const std::filesystem::path& source, const ConversionOptions& options,
               const lang::Language& language, const ExportQuestions& questions,
               std::filesystem::path* written = nullptr);

}  // namespace korva::series
