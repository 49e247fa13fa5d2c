// korvamon-cli info [--json] FILE: the header of a measurement file as every consumer sees it.
#include <cstdio>
#include <string>

#include "cli.h"
#include "json.h"
#include "korva/series/layout_recognition.h"
#include "korva/series/series_reader.h"
#include "korva/text.h"

namespace korva::cli {

namespace {

using namespace korva::series;

// Returns a string by value. Its c_str() can go straight into a printf call, since the temporary
// lives until that whole call is done.
std::string utf8(std::u16string_view s) { return toUtf8(s); }

// Writes the header values as they are stored, without the remarks summary() adds. A scan_count of
// 0 stays 0, and min and max appear even when ranges_valid is false, so a consumer has to look at
// that flag first.
std::string json(const SeriesReader& r) {
  const SeriesHeader& h = r.header;
  JsonWriter j;
  j.beginObject()
      .key("layout").value(layoutName(r.layout))
      .key("version_mark").value(h.versionMark)
      .key("origin_mark").value(h.originMark)
      .key("revision").value(h.revision)
      .key("header_length").value(h.headerLength)
      .key("date").value(formatRecordingDate(r))
      .key("scan_count").value(r.scanCount)
      .key("series_id").value(h.seriesId)
      .key("internal_mark").value(h.internalMark)
      .key("scan_interval").value(h.scanInterval)
      .key("microseconds").value(h.microseconds())
      .key("ranges_valid").value(h.rangesValid != 0)
      .key("comment").value(h.comment)
      .key("channels").beginArray();
  // The "channels" array is still open here; the first endArray() after the loop closes it. A
  // channel whose label cannot be formed gets an empty one and keeps its place.
  for (int i = 0; i < r.channelCount; ++i) {
    const ChannelRecord& c = h.channels[i];
    j.beginObject()
        .key("designation").value(channelDesignationOf(r, i))
        .key("label").value(formatChannelLabel(r, i, true).value_or(u""))
        .key("letter").value(std::u16string(1, c.letter))
        .key("number_flags").value(c.numberFlags)
        .key("unit").value(c.unit)
        .key("divisor").value(c.scanDivisor)
        .key("instrument_word").value(c.instrumentWord)
        .key("source_position").value(c.sourcePosition)
        .key("min").value(c.minimum)
        .key("max").value(c.maximum)
        .endObject();
  }
  j.endArray().endObject();
  return j.str();
}

// Prints the same header for people, followed by the trace of how the layout was recognised, which
// the JSON form leaves out.
void summary(const SeriesReader& r) {
  const SeriesHeader& h = r.header;
  std::printf("File:           %s\n", r.path.string().c_str());
  // The copy into a std::string gives %s a terminated text.
  std::printf("Layout:         %s (%s)\n", std::string(layoutName(r.layout)).c_str(),
              utf8(trimRight(layoutTraceLine(r.layout))).c_str());
  std::printf("Version mark:   0x%02X   origin mark: 0x%02X   revision: %u\n", h.versionMark, h.originMark,
              h.revision);
  std::printf("Header length:  %u\n", h.headerLength);
  std::printf("Date:           %s\n", utf8(formatRecordingDate(r)).c_str());
  // A count of zero is not an empty file here: it means that the scans run to the end of the file.
  std::printf("Scans:          %u%s\n", r.scanCount, r.scanCount == 0 ? " (to the end of the file)" : "");
  std::printf("Series id:      %u\n", h.seriesId);
  std::printf("Internal mark:  %u\n", h.internalMark);
  std::printf("Scan interval:  %u %s\n", h.scanInterval, h.microseconds() ? "us" : "ms");
  std::printf("Ranges valid:   %s\n", h.rangesValid ? "yes" : "no");
  std::printf("Comment:        %s\n", utf8(h.comment).c_str());
  std::printf("Channels:       %d\n", r.channelCount);
  // Channels are numbered from 1 on the screen but from 0 in the header, so channels[0] prints as
  // 1.
  for (int i = 0; i < r.channelCount; ++i) {
    const ChannelRecord& c = h.channels[i];
    std::printf("  %2d  %-16s unit %-10s divisor %-5u word %-5u source %-3u", i + 1,
                utf8(formatChannelLabel(r, i, true).value_or(u"")).c_str(), utf8(c.unit).c_str(), c.scanDivisor,
                c.instrumentWord, c.sourcePosition);
    // Without valid ranges the minimum and maximum mean nothing and are left out. The line break
    // is therefore printed separately below.
    if (h.rangesValid)
      std::printf(" min %s max %s", shortestFloat(c.minimum).c_str(), shortestFloat(c.maximum).c_str());
    std::printf("\n");
  }
  std::printf("Recognition:\n");
  for (const auto& line : r.trace) std::printf("  %s\n", utf8(line).c_str());
}

// Accepts the file and --json in either order.
int run(const std::vector<std::string>& args) {
  bool asJson = false;
  std::string file;
  bool extra = false;  // a second file is not silently taken instead of the first
  for (const auto& a : args) {
    if (a == "--json") asJson = true;
    else if (file.empty()) file = a;
    else extra = true;
  }
  // Both "info" alone and "info A.MWF B.MWF" end here, before a file is opened.
  if (file.empty() || extra) {
    std::fprintf(stderr, "usage: korvamon-cli info [--json] FILE\n");
    return fail(kCodeUsage);
  }
  SeriesReader reader;
  int code = openSeries(reader, file);
  if (code != 0) {
    // With --json a failure also gives an object on standard output, for instance {"error": 40},
    // so a program reading it always has something to parse. The message still goes to stderr and
    // the exit status is still 2.
    if (asJson) std::printf("{\"error\": %d}\n", code);
    return fail(code);
  }
  // Both forms read from the reader, so it is closed only afterwards.
  if (asJson) std::printf("%s\n", json(reader).c_str());
  else summary(reader);
  closeSeries(reader);
  return 0;
}

const CliCommand command("info", "info [--json] FILE        header and channels of a measurement file", run);

}  // namespace

}  // namespace korva::cli
