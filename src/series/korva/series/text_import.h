// Text to measurement file: reads the Standard layout with its header back (the labels of
// any interface language), the field, record and decimal formats of the options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "korva/lang/language.h"
#include "korva/series/conversion_options.h"
#include "korva/series/series_header.h"

namespace korva::series {

inline constexpr int kCodeTextCannotOpen = 2;
inline constexpr int kCodeTextEndsInHeader = 3;
inline constexpr int kCodeTextBadHeader = 65;
inline constexpr int kCodeTextLineTooLong = 66;
inline constexpr int kCodeSeriesExists = 69;
inline constexpr int kCodeTextBadValue = 134;  // a value a data file cannot hold

// Header lines end before 400 characters, data lines before 200.
inline constexpr std::size_t kHeaderLineLimit = 400;
inline constexpr std::size_t kDataLineLimit = 200;
// Bytes asked of `read` at a time (tests and fuzzers set a few).
inline constexpr std::size_t kTextImportChunk = 1 << 16;

struct TextImportSink {
  // The complete header (origin "X", header length set); 0 to go on, else the result.
  std::function<int(const SeriesHeader&)> begin;
  // The values of one data line, one per channel; 0 to go on, else the result.
  std::function<int(std::span<const float>)> scan;
  // Optional, taken instead of `scan` when set: `count` data lines at once, their values one
  // after the other; 0 to go on, else the result.
  std::function<int(std::span<const float> values, std::size_t count)> scans;
  // Optional: on 65 and 134, the line that was not understood or not taken (without its
  // line end).
  std::function<void(std::u16string_view line)> rejected;
};

// How the data lines are parsed: after the header, the text is cut at record separators into
// pieces of about `bytes` bytes, each parsed on one of `workers` threads, and the scans are
// handed to the sink in order. 0 means chosen from the machine; tests set a few bytes. The scans
// and the result are the same for every choice.
struct ImportChunks {
  std::size_t bytes = 0;
  unsigned workers = 0;
};

// Parses the text delivered by `read` (fills its span, returns the count, 0 at the end).
// 0, 3, 65, 66, 134 (a value that is "nan", infinite or beyond the float range) or a result
// of the sink. `now` is the date of a header without one.
int parseTextImport(const std::function<std::size_t(std::span<std::uint8_t>)>& read, const ConversionOptions& options,
                    const lang::Language& language, const RecordingDate& now, const TextImportSink& sink,
                    std::size_t chunk = kTextImportChunk, const ImportChunks& chunks = {});

// Reads the text file into the measurement file `target` (replacing it). 0, 2 (text cannot be
// opened), 3, 65, 66, 134, 40 (target cannot be written, or another holds it). On 65 and 134
// `rejected` (when given) gets the line. The series is written beside the target and takes
// its name only when complete: on a failure there is the old target or none.
int readTextImport(const std::filesystem::path& text, const std::filesystem::path& target,
                   const ConversionOptions& options, const lang::Language& language, const RecordingDate& now,
                   std::u16string* rejected = nullptr);

struct ImportQuestions {
  // "New name": the target the user names (cut at its first "." and ".MWF" appended);
  // nullopt when cancelled.
  std::function<std::optional<std::filesystem::path>()> askName;
};

// ImportText: the target by the target name option ("Name source": the text's name with
// ".MWF" beside it, refused with 69 when it exists), then readTextImport. -1 when cancelled.
int importText(const std::filesystem::path& text, const ConversionOptions& options, const lang::Language& language,
               const ImportQuestions& questions, const RecordingDate& now, std::filesystem::path* written = nullptr,
               std::u16string* rejected = nullptr);

}  // namespace korva::series
