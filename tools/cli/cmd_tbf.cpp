// korvamon-cli tbf [--json] FILE.TBF [--fits FILE.MWF]: a table description as the program
// reads it, in any of its layouts, and whether it fits a measurement file.
#include <cstdio>
#include <optional>
#include <string>

#include "cli.h"
#include "json.h"
#include "korva/debug_log.h"
#include "korva/series/series_reader.h"
#include "korva/tables/table_description.h"
#include "korva/text.h"

namespace korva::cli {

namespace {

// Prints a table description, with its layout, title and columns, and can tell whether it suits a
// given measurement file. `run` reads the description with a log switched on, because the name of
// the layout is taken from the first line logged during reading. With --fits it also builds the
// channel list of the measurement and compares the two. Both output forms draw on the same values.
constexpr const char* kUsage = "tbf [--json] FILE.TBF [--fits FILE.MWF]  a table description; whether it fits a file";

int run(const std::vector<std::string>& args) {
  bool asJson = false;
  std::string file, measurement;
  bool bad = false;
  // A --fits without a file behind it falls to the "--" test and is refused, as is a second
  // description file.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") asJson = true;
    else if (args[i] == "--fits" && i + 1 < args.size()) measurement = args[++i];
    else if (args[i].starts_with("--") || !file.empty()) bad = true;
    else file = args[i];
  }
  if (bad || file.empty()) {
    std::fprintf(stderr, "usage: korvamon-cli %s\n", kUsage);
    return fail(kCodeUsage);
  }
  MemoryDebugLog log;
  // Must come before the reading: `layout` below is the first line the log collects.
  log.setEnabled(true);
  tables::TableDescription d;
  if (const int rc = tables::readTableDescription(file, d, log); rc != 0) return fail(rc);
  // Stays without a value unless --fits is given, and both output forms then leave the answer out;
  // a plain bool could not tell "no" from "not asked".
  std::optional<bool> fits;
  if (!measurement.empty()) {
    series::SeriesReader reader;
    std::u16string list;
    if (const int rc = series::buildChannelList(reader, measurement, false, list); rc != 0) return fail(rc);
    // One closing NUL is cut off, so that the comparison sees only the list's text.
    if (!list.empty() && list.back() == u'\0') list.pop_back();
    fits = tables::tableDescriptionFits(d, list, false);
  }
  const std::u16string layout = log.lines.empty() ? u"" : trimRight(log.lines.front());
  if (asJson) {
    JsonWriter j;
    // The version is a single character, made into a string of length 1 so that JSON shows it as
    // text and not as a number.
    j.beginObject().key("layout").value(layout).key("version").value(std::u16string(1, d.version));
    j.key("title").value(d.title).key("columns").beginArray();
    for (int i = 0; i < d.columnCount(); ++i) {
      const tables::TableColumn& c = d.columns[static_cast<std::size_t>(i)];
      j.beginObject().key("heading").value(c.heading).key("formula").value(c.formula).key("decimals").value(c.decimals);
      j.endObject();
    }
    j.endArray();
    if (fits) j.key("fits").value(*fits);
    j.endObject();
    std::printf("%s\n", j.str().c_str());
  } else {
    std::printf("Layout:  %s\nTitle:   %s\n", toUtf8(layout).c_str(), toUtf8(d.title).c_str());
    for (int i = 0; i < d.columnCount(); ++i) {
      const tables::TableColumn& c = d.columns[static_cast<std::size_t>(i)];
      std::printf("  %2d  %-10s %-40s %u\n", i + 1, toUtf8(c.heading).c_str(), toUtf8(c.formula).c_str(), c.decimals);
    }
    if (fits) std::printf("Fits %s: %s\n", measurement.c_str(), *fits ? "yes" : "no");
  }
  return 0;
}

const CliCommand command("tbf", kUsage, run);

}  // namespace

}  // namespace korva::cli
