// korvamon-cli dump FILE: every scan of a measurement file as the consumers see it, one
// line per scan, the channel values tab-separated in their shortest exact text.
#include <cstdio>
#include <string>

#include "cli.h"
#include "korva/series/scan_dump.h"
#include "korva/series/series_reader.h"
#include "korva/text.h"

namespace korva::cli {

namespace {

using namespace korva::series;

int run(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: korvamon-cli dump FILE\n");
    return fail(kCodeUsage);
  }
  SeriesReader reader;
  int code = openSeries(reader, args[0]);
  if (code != 0) return fail(code);
  bool written = dumpScans(reader, [](std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  });
  closeSeries(reader);
  if (!written || std::fflush(stdout) != 0) return fail(kCodeOutputNotWritten);
  return 0;
}

const CliCommand command("dump", "dump FILE                 the scans of a measurement file, tab-separated", run);

}  // namespace

}  // namespace korva::cli
