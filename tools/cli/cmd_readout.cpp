// korvamon-cli readout: the memory read-out of "Read memory" without dialogs.
//   readout CONNECTION --list [--json]
//   readout CONNECTION --series N [-o FILE.MWF] [--comment TEXT] [--json]
//   readout CONNECTION --all [-o DIR] [--comment TEXT] [--json]
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "cli.h"
#include "connection_args.h"
#include "json.h"
#include "korva/instrument/readout.h"
#include "korva/series/series_writer.h"

namespace korva::cli {

namespace {

using namespace korva::instrument;

// Lists the series stored in an instrument's memory or copies them into measurement files.
// `readout` parses the arguments, connects and reads the directory into one ReadoutState, which
// the other functions share. For each series state.selected is set first and readSeriesHeader
// called next, because listing and transfer both use the row count it leaves in the state.
// transferOne carries one series from create() to completeSeries() and describes the result in a
// Written, which printWritten turns into text or JSON. Once connected, each return goes through
// the `end` lambda, which disconnects.
int usage() {
  std::fprintf(stderr,
               "usage: korvamon-cli readout %s\n"
               "                            (--list | --series N | --all) [-o FILE.MWF | -o DIR]\n"
               "                            [--comment TEXT] [--json]\n",
               kConnectionUsage);
  return 2;
}

// The recording date a series name of the form DDMMYY-HH:MM carries, as text; empty otherwise.
std::string nameDate(std::u16string_view name) {
  series::SeriesHeader h = series::newSeriesHeader({}, std::nullopt, name);
  // Year 0 marks a name that carries no date; the list then shows an empty date.
  if (h.date.year == 0) return {};
  // Day, month and minute are padded with zeros, the hour with a blank: 9:07 on 5 March appears as
  // "05.03." and the year, then " 9:07".
  return toUtf8(format(u"%02d.%02d.%4d %2d:%02d", h.date.day, h.date.month, h.date.year, h.date.hour, h.date.minute));
}

int list(InstrumentSession& session, ReadoutState& state, bool json) {
  JsonWriter j;
  j.beginArray();
  for (std::size_t i = 0; i < state.directory.size(); ++i) {
    // Empty slots are left out but keep their number, so the number printed is the one --series
    // expects.
    if (state.directory[i].empty()) continue;
    state.selected = static_cast<int>(i + 1);
    int code = readSeriesHeader(session.in, state);
    // Silence from the instrument ends the listing, and in JSON mode nothing is printed then, as
    // the array is only written after the loop. With any other failure the series is still listed,
    // with 0 scans and 0 channels.
    if (code == kReadoutNoAnswer) return fail(code);
    std::uint32_t rows = code == 0 ? state.rows : 0;
    int channels = code == 0 ? state.channels : 0;
    std::string name = toUtf8(state.directory[i]);
    std::string date = nameDate(state.directory[i]);
    if (json) {
      j.beginObject().key("number").value(static_cast<std::uint32_t>(i + 1)).key("name").value(name);
      j.key("date").value(date).key("scans").value(rows).key("channels").value(static_cast<std::uint32_t>(channels));
      j.endObject();
    } else {
      std::printf("%3zu  %-12s  %-16s  %8u scans  %2d channels\n", i + 1, name.c_str(), date.c_str(),
                  static_cast<unsigned>(rows), channels);
    }
  }
  j.endArray();
  if (json) std::printf("%s\n", j.str().c_str());
  return 0;
}

// An empty path means that no file was created; both callers test it before adding the entry to
// their list.
struct Written {
  std::filesystem::path path;
  std::uint32_t rows = 0;
  bool complete = false;
};

// One series into `path`. 0 or the message number of the failure; `written` tells what is on disk.
int transferOne(InstrumentSession& session, ReadoutState& state, const std::filesystem::path& path,
                const std::optional<std::u16string>& comment, Written& written) {
  Instrument& in = session.in;
  // Up to 288 UTF-16 units pass; a longer comment is refused before anything is created.
  if (comment && comment->size() >= 289) return 76;
  if (in.device.type == device::Stativa33)
    copyFromMemoryCard(in, state, [](const std::u16string& text) {
      std::fprintf(stderr, "\r%s", toUtf8(text).c_str());
    });
  SeriesTransfer::Events events;
  events.showError = [&session](int message) {
    lang::showError(session.ui, session.language, session.messages, message);
  };
  // There is nobody to ask, so the question whether to continue is answered with no.
  events.continueTransfer = [] { return false; };
  SeriesTransfer transfer(in, state, events);
  int code = transfer.create(path, series::localRecordingDate(std::time(nullptr)));
  // Returning here leaves `written` untouched, with its empty path.
  if (code != 0) return code;
  // What the series information dialog proposes, taken as confirmed: the comment given and
  // the designation's default unit for a channel without one.
  series::SeriesHeader& header = transfer.header();
  // The header is changed through the reference after create() and before the first step(), so the
  // transfer works with the final comment and units.
  if (comment) header.comment = *comment;
  for (int i = 0; i < header.channelCount; ++i) {
    auto& ch = header.channels[static_cast<std::size_t>(i)];
    if (ch.unit.empty()) ch.unit = series::defaultUnit(series::channelDesignation(ch));
  }
  std::fprintf(stderr, "%s: %u scans\n", path.string().c_str(), static_cast<unsigned>(state.rows));
  while (transfer.step()) std::fprintf(stderr, "\r%s", toUtf8(transfer.progressText()).c_str());
  std::fprintf(stderr, "\r%s\n", toUtf8(transfer.progressText()).c_str());
  // Runs also when step() stopped early, so a transfer that broke off is still brought to an end.
  code = completeSeries(in, state, transfer, session.language);
  // Filled in before the code is tested, so a partial file is reported as well: 400 of 1000 rows
  // give complete = false. A failure of completeSeries takes precedence over that of the transfer.
  written = {path, transfer.rowsDone(), transfer.rowsDone() == state.rows};
  if (code != 0) return code;
  return transfer.failure();
}

// With no files the text form prints nothing, while the JSON form prints an empty array, so a
// parser still gets valid input.
void printWritten(const std::vector<Written>& files, bool json) {
  if (!json) {
    for (const auto& w : files)
      std::printf("%s  %u scans%s\n", w.path.string().c_str(), static_cast<unsigned>(w.rows),
                  w.complete ? "" : "  (incomplete)");
    return;
  }
  JsonWriter j;
  j.beginArray();
  for (const auto& w : files)
    j.beginObject().key("file").value(w.path.string()).key("scans").value(w.rows).key("complete").value(w.complete)
        .endObject();
  j.endArray();
  std::printf("%s\n", j.str().c_str());
}

int readout(const std::vector<std::string>& args) {
  InstrumentSession session;
  enum class What { None, List, Series, All } what = What::None;
  int number = 0;
  bool json = false;
  std::optional<std::filesystem::path> output;
  std::optional<std::u16string> comment;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    ArgResult r = takeConnectionArg(args, i, session);
    if (r == ArgResult::Bad) return usage();
    if (r == ArgResult::Taken) continue;
    // --list, --all and --series each require that no mode is chosen yet, so a second one ends in
    // usage(). The test for a missing value stands between the words that take none and those that
    // need one.
    if (a == "--json") {
      json = true;
    } else if (a == "--list" && what == What::None) {
      what = What::List;
    } else if (a == "--all" && what == What::None) {
      what = What::All;
    } else if (i + 1 >= args.size()) {
      return usage();
    } else if (a == "--series" && what == What::None) {
      const std::string& v = args[++i];
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
      // Refusing numbers below 1 here is what keeps `number - 1` from wrapping when it is used as
      // an index later.
      if (ec != std::errc() || end != v.data() + v.size() || number < 1) return usage();
      what = What::Series;
    } else if (a == "-o") {
      output = std::filesystem::path(args[++i]);
    } else if (a == "--comment") {
      comment = fromUtf8(args[++i]);
    } else {
      return usage();
    }
  }
  if (what == What::None || !session.ready()) return usage();

  Instrument& in = session.in;
  int failure = connectInstrument(in, false, false);
  if (failure != 0) {
    in.link.close();
    return fail(failure);
  }
  auto end = [&in](int status) {
    disconnectInstrument(in);
    return status;
  };
  if (in.device.type == device::Parivo) return end(fail(kReadoutParivo));
  ReadoutState state;
  if (!readDirectory(in, state)) return end(fail(kReadoutNoAnswer));
  // list() has already reported its failure, so it is only turned into the status 2.
  if (what == What::List) return end(list(session, state, json) == 0 ? 0 : 2);

  std::vector<Written> files;
  auto seriesPath = [&](std::u16string name, const std::filesystem::path& dir, std::filesystem::path& path) {
    // The instrument's name becomes a file name only when it names no other directory; an
    // existing file of that name is replaced when the new one is complete.
    int code = series::checkSeriesName(name, dir, {}, path);
    // An existing file is no obstacle here: the code is cleared and the path put together by hand,
    // so "TEST" becomes TEST.MWF in `dir`.
    if (code == series::kCodeNotReplaced) {
      path = dir / std::filesystem::path(toUtf8(name + u".MWF"));
      code = 0;
    }
    return code;
  };
  if (what == What::Series) {
    // A number past the directory and an empty slot are answered alike, as no such series.
    if (static_cast<std::size_t>(number) > state.directory.size() || state.directory[static_cast<std::size_t>(number - 1)].empty())
      return end(fail(kReadoutNoSeries));
    state.selected = number;
    int code = readSeriesHeader(in, state);
    if (code != 0) return end(fail(code));
    std::filesystem::path path;
    if (output) {
      // With --series, -o names the file itself and is used as given, without the check of the
      // name; with --all it names a directory.
      path = *output;
    } else if (int bad = seriesPath(state.seriesName, std::filesystem::current_path(), path)) {
      return end(fail(bad));
    }
    Written w;
    code = transferOne(session, state, path, comment, w);
    if (!w.path.empty()) files.push_back(w);
    printWritten(files, json);
    return end(code == 0 ? 0 : fail(code));
  }

  std::filesystem::path dir = output.value_or(std::filesystem::current_path());
  std::error_code ec;
  // The overload with an error code does not throw; a path that does not exist simply counts as no
  // directory.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "korvamon-cli: %s is not a directory\n", dir.string().c_str());
    return end(fail(series::kCodeBadName));
  }
  // Series may share a name, and a later one would then replace the file of an earlier one. The
  // names are counted first, so that the first of them is already numbered.
  std::map<std::u16string, int> occurrences, seen;
  for (const auto& name : state.directory)
    if (!name.empty()) ++occurrences[name];
  int status = 0;
  for (std::size_t i = 0; i < state.directory.size() && status == 0; ++i) {
    const std::u16string& name = state.directory[i];
    if (name.empty()) continue;
    state.selected = static_cast<int>(i + 1);
    int code = readSeriesHeader(in, state);
    // An empty series is reported and passed over; the status stays 0 and the loop goes on. Any
    // other failure ends the loop.
    if (code == kReadoutEmptySeries) {
      lang::showError(session.ui, session.language, session.messages, code);
      continue;
    }
    if (code != 0) {
      status = code;
      break;
    }
    std::filesystem::path path;
    if (int bad = seriesPath(name, dir, path)) {
      status = bad;
      break;
    }
    // For the names A, B, A the two A files get the numbers 1 and 2, and B keeps its plain name. A
    // series skipped as empty uses up no number.
    if (occurrences[name] > 1) path = numberedSeriesPath(path, ++seen[name]);
    Written w;
    code = transferOne(session, state, path, comment, w);
    if (!w.path.empty()) files.push_back(w);
    status = code;
  }
  // Files written before a failure are listed first, then the failure itself is reported.
  printWritten(files, json);
  return end(status == 0 ? 0 : fail(status));
}

const CliCommand command("readout",
                         "readout (--demo | --rs232 DEV [--baud N] [--modem] [--radio] | --tcp HOST:PORT --password-file F | "
                         "--rs485 DEV --max-address N | --usb) (--list | --series N | --all) [-o FILE.MWF | -o DIR] "
                         "[--comment TEXT] [--json]",
                         readout);

}  // namespace

}  // namespace korva::cli
