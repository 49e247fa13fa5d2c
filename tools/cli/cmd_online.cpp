// korvamon-cli online: the recording of "Online Mode" without a window.
//   online CONNECTION [--channels LIST] [--factor N] (--minutes M | --seconds S) -o FILE.MWF
// LIST: comma-separated 1-based positions in the instrument's channel list (default: all, at
// most the first 12); N the scanning factor (default 1). SIGINT and SIGTERM end the run as
// closing the window does: the stream is stopped and the header finished.
#include <charconv>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "cli.h"
#include "connection_args.h"
#include "korva/online/online_recording.h"
#include "korva/series/series_writer.h"

namespace korva::cli {

namespace {

using namespace korva::instrument;
using namespace korva::online;

// Records an instrument's live stream into one measurement file until a time span, a row count or
// a signal ends it. `online` parses the arguments, connects, reads the channel list and lets
// checkOnlineParameters settle the OnlineParameters before an OnlineRecording is built from them.
// The recording answers through FileOnlySink: its poll() may post a row command, which the loop
// takes and passes to storeRows(). Stop signals are blocked before the recording starts, so only
// the loop reacts to them. Once connected, each return goes through the `end` lambda, which
// disconnects.
int usage() {
  std::fprintf(stderr,
               "usage: korvamon-cli online %s\n"
               "                           [--channels LIST] [--factor N] (--minutes M | --seconds S) -o FILE.MWF\n",
               kConnectionUsage);
  return 2;
}

// The whole string must be a number: "12x" and "" are refused because `end` has to reach the last
// character. A number outside low..high is still written to `out`, so callers must not use `out`
// after a false result.
bool number(const std::string& v, long& out, long low, long high) {
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && end == v.data() + v.size() && out >= low && out <= high;
}

// The rows go nowhere but the file: the posted row commands are taken after each poll.
class FileOnlySink final : public OnlineRowSink {
 public:
  void storeRow(std::span<const float>) override {}
  // There is one slot and 0 means nothing is posted, so a second post before the loop looks
  // replaces the first.
  void postRows(int command) override { posted = command; }
  void repaintNewRows() override {}
  // Only sets a flag; the loop in `online` sees it at its next test and finishes the recording
  // there.
  void closeWindow() override { closeRequested = true; }
  int posted = 0;
  bool closeRequested = false;
};

int online(const std::vector<std::string>& args) {
  InstrumentSession session;
  std::string channelList;
  long factor = 1, minutes = -1, seconds = -1;
  std::optional<std::filesystem::path> output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    ArgResult r = takeConnectionArg(args, i, session);
    if (r == ArgResult::Bad) return usage();
    if (r == ArgResult::Taken) continue;
    const std::string& a = args[i];
    // What is left after the connection options takes a value in each case, so a last word without
    // one is a usage error.
    if (i + 1 >= args.size()) return usage();
    const std::string& v = args[++i];
    // Minutes and seconds exclude each other, and neither can be repeated, because both tests
    // require both variables to be still -1. Seconds go up to 86400, one day.
    if (a == "--channels") channelList = v;
    else if (a == "--factor" && number(v, factor, 1, 250)) continue;
    else if (a == "--minutes" && minutes < 0 && seconds < 0 && number(v, minutes, 1, kMaxMonitoringMinutes)) continue;
    else if (a == "--seconds" && minutes < 0 && seconds < 0 && number(v, seconds, 1, 86400)) continue;
    else if (a == "-o") output = std::filesystem::path(v);
    else return usage();
  }
  if (!output || (minutes < 0 && seconds < 0) || !session.ready()) return usage();
  // The comparison is case-sensitive, so "run.mwf" is refused.
  if (output->extension() != ".MWF") {
    std::fprintf(stderr, "korvamon-cli: the file name must end in .MWF\n");
    return usage();
  }

  Instrument& in = session.in;
  // A failed connection only has its link closed; disconnectInstrument is kept for connections
  // that were made.
  if (int failure = connectInstrument(in, false, false)) {
    in.link.close();
    return fail(failure);
  }
  // The argument is evaluated before the call, so in `end(fail(code))` the failure is handled
  // first and the instrument is disconnected after it.
  auto end = [&in](int status) {
    disconnectInstrument(in);
    return status;
  };
  if (in.link.settings.linkInterface() == LinkInterface::Rs485) return end(fail(kMsgCannotStream));
  // One non-zero minimum interval is enough to go on; the device is refused when both are 0.
  if (in.device.minIntervalRs232 == 0 && in.device.minIntervalUsb == 0) return end(fail(kMsgCannotStream));
  std::vector<ChannelEntry> list;
  if (int code = readChannelList(in, list)) return end(fail(code));

  OnlineParameters p;
  if (channelList.empty()) {
    for (std::size_t i = 0; i < list.size() && i < static_cast<std::size_t>(kMaxOnlineChannels); ++i) p.selected[i] = true;
  } else {
    std::size_t pos = 0;
    // `<=` lets the empty piece behind a trailing comma be parsed and refused: "1,3," has length
    // 4, pos becomes 4 after the second comma, and the piece "" fails in number(). For "1,3" pos
    // ends at 4, past the length 3, and the loop stops. A repeated position just sets the same
    // flag again.
    while (pos <= channelList.size()) {
      std::size_t comma = channelList.find(',', pos);
      if (comma == std::string::npos) comma = channelList.size();
      long position = 0;
      if (!number(channelList.substr(pos, comma - pos), position, 1, static_cast<long>(list.size())))
        return end(fail(kCodeNoSuchChannel, channelList.substr(pos, comma - pos)));
      p.selected[static_cast<std::size_t>(position - 1)] = true;
      pos = comma + 1;
    }
  }
  // Whole minutes go to the instrument as its row limit; other spans end here.
  const long sentMinutes = minutes > 0 ? minutes : (seconds % 60 == 0 ? seconds / 60 : 0);
  const std::u16string minutesText = fromUtf8(std::to_string(sentMinutes));
  const std::u16string factorText = fromUtf8(std::to_string(factor));
  CheckInput check{.device = in.device,
                   .via = in.link.settings.linkInterface(),
                   .list = list,
                   .rows = static_cast<int>(list.size()),
                   .monitoringText = minutesText,
                   .factorText = factorText,
                   .checkName = {},
                   .askReady = [&in] {
                     // Ready means an answer of at least three bytes whose second byte is 0;
                     // anything else becomes kMsgNotReady.
                     in.link.command[0] = 'P', in.link.command[1] = 'S', in.link.command[2] = 'Z';
                     int r = in.link.transact(3, 2000);
                     return r > 2 && in.link.answer[1] == 0 ? 0 : kMsgNotReady;
                   }};
  // Positive codes are passed on as they are; a negative one has no message of its own here and
  // becomes kMsgNotReady.
  if (int code = checkOnlineParameters(check, p)) return end(fail(code > 0 ? code : kMsgNotReady));
  // One row more than the whole intervals in the span: 90 seconds at 500 ms give 90000 / 500 + 1 =
  // 181 rows. It stays 0 when the span was sent as minutes. It has to follow
  // checkOnlineParameters, which receives p and can set the interval divided by here.
  const std::uint32_t wanted = seconds > 0 && sentMinutes == 0
                                   ? static_cast<std::uint32_t>(seconds * 1000 / static_cast<long>(p.intervalMs) + 1)
                                   : 0;

  RecordingHooks hooks;
  hooks.now = [] { return series::localRecordingDate(std::time(nullptr)); };
  hooks.showError = [&session](int message) { lang::showError(session.ui, session.language, session.messages, message); };
  hooks.information = [](series::SeriesHeader& h) {
    // What the series information dialog proposes, taken as confirmed.
    for (int i = 0; i < h.channelCount; ++i) {
      auto& ch = h.channels[static_cast<std::size_t>(i)];
      if (ch.unit.empty()) ch.unit = series::defaultUnit(series::channelDesignation(ch));
    }
    return 0;
  };
  hooks.stopAfterRows = wanted;
  OnlineRecording run(in, p, list, *output, hooks);
  FileOnlySink sink;
  // From the start of the recording SIGINT and SIGTERM wait for the loop, which ends the run.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // Without the block, the default action of either signal would kill the process before run.end()
  // is reached. A blocked signal stays pending until stopRequested() takes it.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  auto stopRequested = [&stops] {
    // A zero timeout turns the wait into a poll: a pending signal is consumed and its number
    // returned, otherwise the call gives -1 at once.
    const timespec now{0, 0};
    return sigtimedwait(&stops, nullptr, &now) > 0;
  };
  if (int code = run.startRecording(sink)) return end(fail(code));
  in.onlineActive = true;
  std::fprintf(stderr, "%s: %d channels every %u ms%s\n", output->string().c_str(), p.channels(),
               static_cast<unsigned>(p.intervalMs), p.rowLimit ? "" : ", until stopped");
  const std::uint64_t started = session.clock.ticks();
  std::uint64_t reported = started;
  const std::uint32_t period = pollPeriodMs(in.link.settings.linkInterface());
  // "\r" rewrites the same terminal line; the last call passes "\n" to keep it. The parameter
  // `end` hides the lambda of that name inside this body.
  auto progress = [&](const char* end) {
    double elapsed = static_cast<double>(session.clock.ticks() - started) / 1000.0;
    std::fprintf(stderr, "\r%u rows, %u on disk, %.1f rows per second%s", static_cast<unsigned>(run.rowsStored()),
                 static_cast<unsigned>(run.rowsDurable()), elapsed > 0 ? run.rowsStored() / elapsed : 0.0, end);
  };
  while (run.active() && !sink.closeRequested && !stopRequested()) {
    run.poll();
    if (const int command = sink.posted) {
      // Cleared before storeRows(), so a command posted while rows are being stored survives for
      // the next pass.
      sink.posted = 0;
      run.storeRows(command);  // a stream row or a USB row block
    }
    if (session.clock.ticks() - reported >= 1000) {
      reported = session.clock.ticks();
      progress("");
    }
    // Sleeping at most 10 ms keeps the tests for a signal or a close request frequent even when
    // the poll period is longer.
    session.clock.sleep(std::min<std::uint32_t>(period, 10));
  }
  // The counts and failure() are read after end(), so they include what closing the recording did.
  run.end();
  progress("\n");
  int status = run.failure();
  // The result goes to stdout and the progress to stderr, so a script can capture the one without
  // the other. It is printed after a failure too.
  std::printf("%s  %u scans\n", output->string().c_str(), static_cast<unsigned>(run.rowsStored()));
  return end(status == 0 ? 0 : fail(status));
}

// The help names no --rs485 because `online` refuses that interface once connected.
const CliCommand command("online",
                         "online (--demo | --rs232 DEV [--baud N] [--modem] [--radio] | --tcp HOST:PORT --password-file F | --usb) "
                         "[--channels LIST] [--factor N] (--minutes M | --seconds S) -o FILE.MWF",
                         online);

}  // namespace

}  // namespace korva::cli
