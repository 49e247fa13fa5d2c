// korvamon-cli when things go wrong: a full disk, short writes, failed syncs and renames
// (through the I/O-error double), a file another process holds, FIFOs and devices named as
// files, names that are not UTF-8, a closed or full standard output. Nothing is reported as
// success that is not one, and no output is left half-written under its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/cli_messages.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/text.h"
#include "series/series_fixtures.h"

using namespace korva::series::fixtures;
using korva::test::Bytes;
using korva::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The status is the exit code, or -1 when the shell did not exit normally; both streams hold the
// whole text of the run.
struct CliResult {
  int status = -1;
  std::string out, err;
};

// Single quotes stop the shell from interpreting spaces, tabs and bytes outside UTF-8. A quote
// inside closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// An unreadable file gives "<missing>" rather than a failure, so a before and after comparison
// also works for a file that should not exist.
std::string fileText(const fs::path& path) {
  auto bytes = korva::readFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// korvamon-cli with `env` set before it ("NAME=value ..."), killed after a minute at the
// latest so a blocking read fails the test instead of hanging it; `stdoutTo` redirects
// standard output (else it is captured).
CliResult cli(const TempDir& scratch, const std::string& env, const std::vector<std::string>& args,
        const std::string& stdoutTo = {}) {
  // The assignments stand before `timeout`, which passes its environment on to korvamon-cli, so
  // both see them. A run that is killed ends with status 137 (128 + 9), which matches neither the
  // 0 nor the 2 the tests expect.
  std::string command = env + " timeout -s KILL 60 " + KORVAMON_CLI;
  for (const auto& a : args) command += " " + quoted(a);
  // Both streams are captured as files in `scratch`, and the next run overwrites them. Tests that
  // compare a directory listing therefore give the command a separate output directory.
  const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  // `stdoutTo` goes into the command unquoted, so it has to be a plain shell word such as
  // /dev/full.
  command += " >" + (stdoutTo.empty() ? quoted(out.string()) : stdoutTo) + " 2>" + quoted(err.string());
  const int status = std::system(command.c_str());
  // With standard output redirected there is no captured text, and `out` stays empty instead of
  // showing what an earlier run left in stdout.txt.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, stdoutTo.empty() ? fileText(out) : "", fileText(err)};
}

// Builds the `env` argument of cli(). The two paths are quoted, but `fault` is not, so it must
// stay a simple word such as "fsync" or "full:1200". Without verify_asan_link_order=0,
// AddressSanitizer stops a program whose preloaded library comes before its runtime.
std::string faultEnv(const std::string& fault, const fs::path& dir) {
  // The double sits beneath the sanitizers of an instrumented build.
  return "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + quoted(KORVAMON_IO_FAULTS) +
         " KORVAMON_IO_FAULT=" + fault + " KORVAMON_IO_FAULT_DIR=" + quoted(dir.string());
}

// Names only, without descending into subdirectories. The set sorts them, so comparing two
// listings does not depend on the order in which the file system returns entries.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

const std::vector<Channel> kPressures{Channel{.letter = 'P', .numberFlags = 1, .unit = u"bar"},
                                      Channel{.letter = 'P', .numberFlags = 2, .unit = u"bar"}};
const std::vector<Channel> kPressureAndTemperature{Channel{.letter = 'P', .numberFlags = 1, .unit = u"bar"},
                                                   Channel{.letter = 'T', .numberFlags = 1, .unit = u"K"}};

// A series of 42 large enough that every output spans many writes.
Bytes series42(const std::vector<Channel>& channels, std::uint32_t scans = 3000) {
  Bytes b = currentHeader({.scanCount = scans, .seriesId = 42, .interval = 10}, channels);
  for (std::uint32_t k = 0; k < scans; ++k)
    for (std::size_t i = 0; i < channels.size(); ++i) b.f32(0.5f * static_cast<float>(k) + static_cast<float>(i));
  return b;
}

// Both channels hold the same integer k with one decimal place, so scan 15 reads 1.5. As k ends at
// 2000, the remainder by 3000 leaves it unchanged and the cast to 16 bits loses nothing.
Bytes oldestSeries() {
  Bytes b = oldestHeader(100, {Channel{.letter = 'P', .numberFlags = 1}, Channel{.letter = 'T', .numberFlags = 2}});
  for (int k = 1; k <= 2000; ++k)
    for (int i = 0; i < 2; ++i) oldestValue(b, static_cast<std::int16_t>(k % 3000), 1);
  return b;
}

// The header announces 2000 scans, and the loop must write exactly that many values for its single
// channel.
Bytes dos5Series() {
  Bytes b = dos5Header({.scanCount = 2000}, {Channel{.letter = 'P', .numberFlags = 1, .unitNumber = 1}});
  for (int k = 0; k < 2000; ++k) b.f32(static_cast<float>(k));
  return b;
}

// One writer: how to run it on the files of `src` into `out`, and the file it writes.
struct Writer {
  std::string name;
  // Every writer gets both directories, and a lambda that leaves `src` unnamed works entirely
  // inside `out`. The faults and kills are aimed at `out`, so the files in `src` can serve all
  // writers in turn.
  std::function<std::vector<std::string>(const fs::path& src, const fs::path& out)> args;
  std::string target;       // in `out`
  bool inPlace = false;     // the target is the source itself, put into `out` first
  // The tdm writer sets this too, although it is not in place: it is given no output name and
  // writes a.tdm beside its input, so the input has to lie in `out`.
  std::string source;       // the file copied to `out` for an in-place writer
  bool comparable = true;   // the same input gives the same bytes (not so for a dated PDF)
};

// A new writing command joins the disk-full, short-write and kill tests by an entry here. Its
// `target` must be the very name the arguments lead to, since the tests look for the output under
// that name only.
std::vector<Writer> writers() {
  return {
      {"import", [](const fs::path& s, const fs::path& o) {
         // a.TXT is not built by a fixture; the constructor of Sources exports it from a.MWF.
         return std::vector<std::string>{"import", (s / "a.TXT").string(), "-o", (o / "S.MWF").string()};
       }, "S.MWF"},
      {"export", [](const fs::path& s, const fs::path& o) {
         return std::vector<std::string>{"export", (s / "a.MWF").string(), "-o", (o / "a.TXT").string()};
       }, "a.TXT"},
      {"link", [](const fs::path& s, const fs::path& o) {
         return std::vector<std::string>{"link", (s / "a.MWF").string(), (s / "b.MWF").string(), "-o",
                                         (o / "C.MWF").string()};
       }, "C.MWF"},
      {"tdm", [](const fs::path&, const fs::path& o) {
         return std::vector<std::string>{"tdm", (o / "a.MWF").string()};
       }, "a.tdm", false, "a.MWF"},
      {"plot png", [](const fs::path& s, const fs::path& o) {
         return std::vector<std::string>{"plot", (s / "a.MWF").string(), "--size", "400x300", "-o",
                                         (o / "P.png").string()};
       }, "P.png"},
      {"plot pdf", [](const fs::path& s, const fs::path& o) {
         return std::vector<std::string>{"plot", (s / "a.MWF").string(), "-o", (o / "P.pdf").string()};
       }, "P.pdf", false, "", false},
      {"upgrade-dos", [](const fs::path&, const fs::path& o) {
         return std::vector<std::string>{"upgrade-dos", (o / "OLD.MWF").string()};
       }, "OLD.MWF", true, "OLD.MWF"},
      {"upgrade-dos5", [](const fs::path&, const fs::path& o) {
         return std::vector<std::string>{"upgrade-dos5", (o / "D5.MWF").string()};
       }, "D5.MWF", true, "D5.MWF"},
      {"v4copy", [](const fs::path&, const fs::path& o) {
         return std::vector<std::string>{"v4copy", (o / "a.MWF").string()};
       }, "a.MWF", true, "a.MWF"},
  };
}

// Holds one input for each kind of writer. Tests copy from here into a fresh directory before an
// in-place writer runs, because such a writer would otherwise change the input of the next round.
struct Sources {
  TempDir dir;
  Sources() {
    dir.write("a.MWF", series42(kPressures));
    dir.write("b.MWF", series42(kPressureAndTemperature));
    dir.write("OLD.MWF", oldestSeries());
    dir.write("D5.MWF", dos5Series());
    // The captured streams go to a directory of their own, so `dir` holds input files only.
    TempDir scratch;
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. If the export fails, the test goes on and the import writer fails later for want
    // of a.TXT.
    EXPECT_EQ(cli(scratch, "", {"export", (dir / "a.MWF").string(), "-o", (dir / "a.TXT").string()}).status, 0);
  }
};

// The output of a writer run without faults, for comparison.
std::string cleanOutput(const Sources& sources, const Writer& w) {
  TempDir out, scratch;
  if (!w.source.empty()) fs::copy_file(sources.dir / w.source, out / w.source);
  const CliResult r = cli(scratch, "", w.args(sources.dir.path(), out.path()));
  EXPECT_EQ(r.status, 0) << w.name << ": " << r.err;
  return fileText(out / w.target);
}

}  // namespace

TEST(FaultyDisk, NoWriterReportsSuccessOnFailureOrLeavesAPartialFile) {
  Sources sources;
  for (const Writer& w : writers()) {
    // Also gives the position of the second disk-full fault: half the size of this output, so the
    // fault falls inside the file however large a writer's output is.
    const std::string reference = cleanOutput(sources, w);
    // A disk full at once and one full in the middle of the file, a failed sync and rename.
    const std::string failures[] = {"full:0", "full:" + std::to_string(reference.size() / 2), "fsync", "rename"};
    for (const std::string& fault : failures) {
      SCOPED_TRACE(w.name + " with " + fault);
      TempDir out, scratch;
      if (!w.source.empty()) fs::copy_file(sources.dir / w.source, out / w.source);
      // Taken after the source is copied in, so the comparison below shows a lost source as well
      // as a leftover file. It also shows a backup that a failed upgrade leaves behind.
      const auto before = listing(out.path());
      const std::string original = w.inPlace ? fileText(out / w.target) : "";
      const CliResult r = cli(scratch, faultEnv(fault, out.path()), w.args(sources.dir.path(), out.path()));
      // The status tells a script that the run failed and the numbered message tells a user why;
      // both are required for each fault.
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(korva::test::messageNumbers(r.err), "") << r.err;
      EXPECT_EQ(korva::test::messageNumbers(r.err).find("<no text>"), std::string::npos) << r.err;
      EXPECT_EQ(listing(out.path()), before) << "no temporary file, no partial output";
      // The listing compares names only, so the bytes of an in-place target need this check of
      // their own.
      if (w.inPlace) EXPECT_EQ(fileText(out / w.target), original) << "the source is as it was";
    }
    // Short writes are no failure: the whole output arrives all the same.
    TempDir out, scratch;
    if (!w.source.empty()) fs::copy_file(sources.dir / w.source, out / w.source);
    const CliResult r = cli(scratch, faultEnv("short", out.path()), w.args(sources.dir.path(), out.path()));
    EXPECT_EQ(r.status, 0) << w.name << ": " << r.err;
    // A dated PDF is judged by its exit status alone here, as two good runs may differ in their
    // bytes.
    if (w.comparable) EXPECT_EQ(fileText(out / w.target), reference) << w.name << " with short writes";
  }
}

TEST(HeldFile, EveryCommandThatReadsOrReplacesItRefusesWith40) {
  Sources sources;
  TempDir scratch;
  const fs::path& s = sources.dir.path();
  // The last case links b.MWF and c.MWF onto a.MWF. It needs a second input that is not held, so
  // that only the target can be the reason for the refusal.
  sources.dir.write("c.MWF", series42(kPressures));
  struct Case {
    std::string held;
    std::vector<std::string> args;
  };
  const std::string a = (s / "a.MWF").string();
  // `held` names the one file that is locked during the run. The link command appears with its
  // first input, its second input and its target held, since a check of just one of them would
  // pass the other cases.
  const Case cases[] = {
      {"a.MWF", {"info", a}},
      {"a.MWF", {"dump", a}},
      {"a.MWF", {"export", a, "-o", (scratch / "x.TXT").string()}},
      {"a.MWF", {"tdm", a}},
      {"a.MWF", {"plot", a, "-o", (scratch / "x.png").string()}},
      {"a.MWF", {"link", a, (s / "b.MWF").string(), "-o", (scratch / "x.MWF").string()}},
      {"b.MWF", {"link", a, (s / "b.MWF").string(), "-o", (scratch / "x.MWF").string()}},
      {"a.MWF", {"v4copy", a}},
      {"OLD.MWF", {"upgrade-dos", (s / "OLD.MWF").string()}},
      {"D5.MWF", {"upgrade-dos5", (s / "D5.MWF").string()}},
      // Replacing a held file: the import's and the link's target.
      {"a.MWF", {"import", (s / "a.TXT").string(), "-o", a}},
      {"a.MWF", {"link", (s / "b.MWF").string(), (s / "c.MWF").string(), "-o", a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " holding " + c.held);
    // Read before the hold begins and compared after it ends, so the test's own reads do not meet
    // the hold.
    const std::string before = fileText(s / c.held);
    korva::ExclusiveFile holder;
    // This has to be an ASSERT: without the hold, the in-place and replacing commands would
    // succeed and change files that later cases use.
    ASSERT_TRUE(holder.open(s / c.held, korva::ExclusiveFile::Mode::Read));
    const CliResult r = cli(scratch, "", c.args);
    holder.close();
    EXPECT_EQ(r.status, 2);
    // The whole string is compared, so a second numbered message would fail the test as well as a
    // different number.
    EXPECT_EQ(korva::test::messageNumbers(r.err), "error 40\n") << r.err;
    EXPECT_EQ(fileText(s / c.held), before);
  }
  EXPECT_FALSE(fs::exists(scratch / "x.TXT"));
  EXPECT_FALSE(fs::exists(scratch / "x.MWF"));
  EXPECT_FALSE(fs::exists(scratch / "x.png"));
}

// Opening a FIFO for reading normally waits until a writer opens it, and /dev/zero never reaches
// an end. A command that simply opened and read its input would hang here until the time limit
// kills it, and the status would then not be 2.
TEST(NotARegularFile, FifosAndDevicesAreRefusedWithoutWaiting) {
  TempDir dir, scratch;
  const fs::path fifo = dir / "pipe.MWF";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path textFifo = dir / "pipe.TXT";
  ASSERT_EQ(::mkfifo(textFifo.c_str(), 0600), 0);
  // A valid series, so that in the link and the `--kbf` commands the FIFO or device is the only
  // bad input.
  dir.write("a.MWF", series42(kPressures, 3));
  const std::string a = (dir / "a.MWF").string();
  for (const std::string input : {fifo.string(), std::string("/dev/zero")}) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", input}, {"dump", input}, {"export", input, "-o", (scratch / "x.TXT").string()},
        {"tdm", input}, {"plot", input, "-o", (scratch / "x.png").string()}, {"v4copy", input},
        {"upgrade-dos", input}, {"upgrade-dos5", input}, {"link", a, input, "-o", (scratch / "x.MWF").string()},
        {"plot", a, "--kbf", input, "-o", (scratch / "x.png").string()},
    };
    for (const auto& args : commands) {
      const CliResult r = cli(scratch, "", args);
      EXPECT_EQ(r.status, 2) << args[0] << " " << input << ": " << r.err;
      // Any numbered message will do here; the commands need not agree on the number.
      EXPECT_NE(korva::test::messageNumbers(r.err), "") << args[0] << " " << input << ": " << r.err;
    }
  }
  // A password file is one short line, not an endless device.
  for (const std::string password : {textFifo.string(), std::string("/dev/zero")}) {
    // The password file must be what ends the run: a single error 40 means that no message about
    // the connection to the port was printed.
    const CliResult r = cli(scratch, "", {"identify", "--tcp", "127.0.0.1:9", "--password-file", password});
    EXPECT_EQ(r.status, 2) << password;
    // Refused as a file that cannot be opened, with its name, not as a wrong command line.
    EXPECT_EQ(korva::test::messageNumbers(r.err), "error 40\n") << r.err;
    EXPECT_NE(r.err.find(password), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
  }
  for (const std::string text : {textFifo.string(), std::string("/dev/zero")}) {
    const CliResult r = cli(scratch, "", {"import", text, "-o", (scratch / "x.MWF").string()});
    // The import reports number 2 for such an input, not the 40 that the password file gives.
    EXPECT_EQ(korva::test::messageNumbers(r.err), "error 2\n") << text << ": " << r.err;
  }
  // Only the captured streams may remain, so none of the x.* outputs and no temporary file was
  // created. The inner parentheses keep the comma in the braced list from splitting the macro's
  // argument.
  EXPECT_TRUE(listing(scratch.path()) == (std::set<std::string>{"stderr.txt", "stdout.txt"}));
}

TEST(FileNames, BytesThatAreNotUtf8AreKeptAsTheyAre) {
  TempDir dir, scratch;
  // The bytes FF and FE occur in no valid UTF-8 text, so any conversion of the name on the way to
  // the file system would change or reject it.
  const std::string name = "s\xff\xfe";
  dir.write(name + ".MWF", series42(kPressures, 3));
  const std::string mwf = (dir / (name + ".MWF")).string();
  struct Case {
    std::vector<std::string> args;
    std::string written;
  };
  // The order matters: the export writes the .TXT file beside its input, and both imports read it.
  // Without `-o` the import aims at the .MWF of the same name, which exists, and must refuse it.
  const Case cases[] = {
      {{"export", mwf}, name + ".TXT"},
      {{"tdm", mwf}, name + ".tdm"},
      {{"import", (dir / (name + ".TXT")).string()}, "<the series exists>"},
      {{"import", (dir / (name + ".TXT")).string(), "-o", (dir / ("t\xff.MWF")).string()}, "t\xff.MWF"},
      {{"plot", mwf, "--size", "200x100", "-o", (dir / ("p\xff.png")).string()}, "p\xff.png"},
  };
  for (const Case& c : cases) {
    const CliResult r = cli(scratch, "", c.args);
    // This text is a marker, not a file name. It selects the case that has to fail with 69 and
    // skips the checks for success.
    if (c.written == "<the series exists>") {
      EXPECT_EQ(korva::test::messageNumbers(r.err), "error 69\n") << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_TRUE(fs::exists(dir / c.written)) << c.args[0];
  }
}

TEST(StandardOutput, AFullOrClosedOutputIsAFailure) {
  TempDir dir, scratch;
  dir.write("a.MWF", series42(kPressures));
  const std::string a = (dir / "a.MWF").string();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", a},
                                               std::vector<std::string>{"info", "--json", a},
                                               std::vector<std::string>{"dump", a}}) {
    // On Linux every write to /dev/full fails with ENOSPC. The short output of `info` may sit in a
    // buffer until the last flush, so a command that ignores the result of that flush would
    // wrongly end with 0.
    const CliResult r = cli(scratch, "", args, "/dev/full");
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(korva::test::messageNumbers(r.err), "error 136\n") << r.err;
  }
}

TEST(ConversionFailures, EachEndsWithItsNumberedMessage) {
  TempDir dir, scratch;
  dir.write("tiny.MWF", {1, 2, 3});
  dir.write("a.MWF", series42(kPressures, 3));
  const std::string header =
      "\\Name of source file: s <new>\r\n\\Recording from 05.03.2013   9:07\r\n\\Channels: 1\r\n"
      "\\Scanning rate:   10 ms =  0.010 sec \r\n\\Variable  1: P1(bar) \r\n\\Internal mark:7H0\r\n";
  // The first value is not a number, and the second is a valid decimal number beyond the float
  // range, whose maximum is about 3.4e38.
  for (const auto& [file, value] : {std::pair{"nan.TXT", "nan"}, std::pair{"big.TXT", "1e39"}}) {
    // The first scan is good and the second is bad, so the import fails only after it has accepted
    // data.
    std::string text = header + "0.000\t1.000\t\r\n0.010\t" + value + "\t\r\n";
    std::ofstream(dir / file, std::ios::binary) << text;
  }
  struct Case {
    std::vector<std::string> args;
    std::string numbers;
    std::string detail;  // printed after the message text
  };
  // The number, the text and the detail are all fixed here. A bad scan is quoted as its line with
  // the tabs but without the line end, and an unknown channel in `--unit` appears as given: 99,
  // where a.MWF has only P1 and P2.
  const Case cases[] = {
      {{"v4copy", (dir / "tiny.MWF").string()}, "error 41\n", ""},
      {{"upgrade-dos", (dir / "a.MWF").string()}, "error 126\n", ""},
      {{"v4copy", (dir / "a.MWF").string(), "--unit", "99=bar"}, "error 137\n", " 99"},
      {{"import", (dir / "nan.TXT").string(), "-o", (scratch / "n.MWF").string()}, "error 134\n", " \"0.010\tnan\t\""},
      {{"import", (dir / "big.TXT").string(), "-o", (scratch / "n.MWF").string()}, "error 134\n", " \"0.010\t1e39\t\""},
  };
  // The expected texts come from the English message file, so a reworded message needs no change
  // here.
  korva::lang::MessageFile english;
  ASSERT_TRUE(english.load(KORVAMON_SOURCE_DATA_DIR, korva::lang::English));
  for (const Case& c : cases) {
    // The second argument is the input file in every case; a new case has to keep that order.
    const std::string before = fileText(c.args[1]);
    const CliResult r = cli(scratch, "", c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(korva::test::messageNumbers(r.err), c.numbers) << r.err;
    // Skips the six characters of "error ", so "error 126\n" yields 126.
    const int number = std::atoi(c.numbers.c_str() + 6);
    std::string text = korva::toUtf8(english.text(number));
    // The command prints a message on one line, so the line breaks of the stored text are turned
    // into spaces in the same way. A CR LF pair becomes two spaces, and those at the end are
    // dropped.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Compares all of standard error: the number without its line end, a colon, the text, the
    // detail and one line end. Any extra output fails the test.
    EXPECT_EQ(r.err, c.numbers.substr(0, c.numbers.size() - 1) + ": " + text + c.detail + "\n");
    EXPECT_EQ(fileText(c.args[1]), before) << "the source is left alone";
  }
  // Both imports named this file and failed after a good first scan, so it must not exist even
  // with that scan in it.
  EXPECT_FALSE(fs::exists(scratch / "n.MWF"));
}

namespace {

// Starts korvamon-cli, kills it with SIGKILL after `delay` and waits for it.
void killAfter(const std::vector<std::string>& args, std::chrono::microseconds delay) {
  std::vector<std::string> all{KORVAMON_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in `all`, which must not grow or go away until execv has
  // run.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // Output is discarded, as only the files matter after a kill. The argument list is built
    // before the fork, which leaves the child nothing but system calls.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // If fork fails it returns -1, and kill(-1, SIGKILL) would hit every process this user may
  // signal. The ASSERT leaves this function before that can happen.
  ASSERT_GT(child, 0);
  // The time runs from the fork, so a very short delay may end the child before it has even
  // started korvamon-cli.
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  // The wait reaps the child and makes sure it is gone before the caller reads the files. Its
  // status is ignored, because both a kill and a normal end are allowed.
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace

TEST(KilledWriter, LeavesTheCompleteOutputOrNoneAndTheSourceAsItWas) {
  Sources sources;
  // Larger inputs, so a kill can land in the middle of the writing.
  sources.dir.write("a.MWF", series42(kPressures, 150000));
  sources.dir.write("b.MWF", series42(kPressureAndTemperature, 150000));
  {
    // The a.TXT made by the constructor holds only 3000 scans, so it is exported again from the
    // larger a.MWF.
    TempDir scratch;
    ASSERT_EQ(cli(scratch, "", {"export", (sources.dir / "a.MWF").string(), "-o", (sources.dir / "a.TXT").string()})
                  .status,
              0);
  }
  // Maps each name to its contents, so a source that is added, lost or changed makes the maps
  // differ.
  const auto sourceFiles = [&] {
    std::map<std::string, std::string> files;
    for (const auto& name : listing(sources.dir.path())) files[name] = fileText(sources.dir / name);
    return files;
  };
  const auto sourcesBefore = sourceFiles();
  using namespace std::chrono_literals;
  // Where a kill lands depends on the machine. The delays only spread the chances, and the checks
  // below accept a kill before, during or after the writing.
  const std::chrono::microseconds delays[] = {0us, 3ms, 10ms, 30ms, 80ms};
  for (const Writer& w : writers()) {
    const std::string complete = cleanOutput(sources, w);
    for (const auto delay : delays) {
      SCOPED_TRACE(w.name + " killed after " + std::to_string(delay.count()) + " us");
      TempDir out;
      if (!w.source.empty()) fs::copy_file(sources.dir / w.source, out / w.source);
      const std::string original = w.source.empty() ? "<missing>" : fileText(out / w.source);
      killAfter(w.args(sources.dir.path(), out.path()), delay);
      const std::string now = fileText(out / w.target);
      // For an in-place writer the target has to exist at every moment, with its old or its new
      // bytes. "<missing>" matches neither, so a gap between removing the old file and placing the
      // new one fails.
      const bool untouched = now == (w.inPlace ? original : std::string("<missing>"));
      // Tested as a condition with the size as the message, so a failure does not print megabytes
      // of data. A PDF has no fixed bytes to compare and must instead start with %PDF and contain
      // the %%EOF of a finished file. Temporary files are not checked, since a killed process
      // cannot remove them.
      if (w.comparable) EXPECT_TRUE(untouched || now == complete) << now.size() << " bytes under the name";
      else EXPECT_TRUE(untouched || now.rfind("%PDF", 0) == 0 && now.find("%%EOF") != std::string::npos);
      // Applies to tdm, whose input lies in `out` without being its target.
      if (!w.inPlace && !w.source.empty()) EXPECT_EQ(fileText(out / w.source), original) << "the source is as it was";
    }
  }
  EXPECT_EQ(sourceFiles(), sourcesBefore) << "the sources are as they were";
}
