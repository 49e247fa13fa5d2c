// korvamon-cli stats [--json] FILE: what the statistics window shows for a measurement file,
// through the same computation and text.
#include <cstdio>
#include <string>

#include "cli.h"
#include "json.h"
#include "korva/debug_log.h"
#include "korva/tables/statistics.h"
#include "korva/text.h"

namespace korva::cli {

namespace {

// Computes the statistics of each channel in one measurement file and prints them as JSON or as
// plain text. `run` sorts the arguments, has computeStatistics fill a StatisticsResult, and hands
// that to `json` or to statisticsText. A pass that ends at an unreadable value still prints what
// it gathered, and the failure then decides the exit status.
constexpr const char* kUsage = "stats [--json] FILE       statistics of every channel of a measurement file";

std::string json(const tables::StatisticsResult& result) {
  JsonWriter j;
  j.beginArray();
  for (const tables::ChannelStatistics& c : result.channels) {
    j.beginObject()
        .key("designation").value(c.designation)
        .key("min").value(c.minimum)
        .key("max").value(c.maximum)
        .key("mean").value(c.mean)
        .key("square_mean").value(c.squareMean)
        .key("std").value(c.deviation)
        .endObject();
  }
  j.endArray();
  return j.str();
}

int run(const std::vector<std::string>& args) {
  bool asJson = false;
  std::vector<std::string> files;
  bool unknown = false;
  for (const auto& a : args) {
    if (a == "--json") asJson = true;
    else if (a.starts_with("--")) unknown = true;
    else files.push_back(a);
  }
  // Options are recognised anywhere on the line, but exactly one file must remain.
  if (unknown || files.size() != 1) {
    std::fprintf(stderr, "usage: korvamon-cli %s\n", kUsage);
    return fail(kCodeUsage);
  }
  const std::string& file = files.front();
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  series::SeriesReader reader(&log);
  tables::StatisticsResult result;
  const std::filesystem::path path(file);
  const int rc = tables::computeStatistics(reader, path, result);
  // A value that cannot be read ends the pass; what came before it is still shown.
  if (rc != 0 && rc != tables::StatisticsBadValue) return fail(rc);
  if (asJson) {
    std::printf("%s\n", json(result).c_str());
  } else {
    const std::u16string text =
        tables::statisticsText(result, tables::kAllStatistics, language, fromUtf8(path.filename().string()));
    std::string out = toUtf8(text);
    // The text carries carriage returns, which are removed so that lines on stdout end in a plain
    // newline.
    std::erase(out, '\r');
    // fputs instead of printf: a percent sign in the text, which includes the file name, must not
    // be read as a format.
    std::fputs(out.c_str(), stdout);
  }
  // The output is already written here, so after a bad value the caller gets both the partial
  // statistics and an error status.
  return rc != 0 ? fail(rc) : 0;
}

const CliCommand command("stats", kUsage, run);

}  // namespace

}  // namespace korva::cli
