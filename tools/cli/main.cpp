#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "cli.h"
#include "korva/directories.h"
#include "korva/lang/language.h"
#include "korva/text.h"

namespace korva::cli {

namespace {
struct Entry {
  std::string usage;
  CommandFunction run;
};
std::map<std::string, Entry, std::less<>>& registry() {
  static std::map<std::string, Entry, std::less<>> commands;
  return commands;
}
}  // namespace

CliCommand::CliCommand(std::string_view name, std::string_view usage, CommandFunction run) {
  registry().emplace(std::string(name), Entry{std::string(usage), run});
}

namespace {
// Numbers whose text was said already, with the words of the moment (a message box of an
// operation): the failure that follows does not say it again.
std::set<int>& said() {
  static std::set<int> numbers;
  return numbers;
}
}  // namespace

void report(int message, std::string_view text) {
  // One line per message, so a script reads the number and the reason together.
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(stderr, "error %d: %s\n", message, line.c_str());
  said().insert(message);
}

void warn(int message, std::string_view detail) {
  static const lang::MessageFile messages = [] {
    lang::MessageFile file;
    file.load(dataDirectory(), lang::English);
    return file;
  }();
  std::string text = toUtf8(messages.text(message));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (!detail.empty()) text += " " + std::string(detail);
  report(message, text);
}

int fail(int message, std::string_view detail) {
  if (!detail.empty() || !said().contains(message)) warn(message, detail);
  return 2;
}

}  // namespace korva::cli

int main(int argc, char** argv) {
  using namespace korva::cli;
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: korvamon-cli COMMAND [ARGS]\n");
    for (const auto& [name, entry] : registry()) std::fprintf(argc < 2 ? stderr : stdout, "  %s\n", entry.usage.c_str());
    return argc < 2 ? fail(kCodeUsage) : 0;
  }
  auto it = registry().find(argv[1]);
  if (it == registry().end()) {
    std::fprintf(stderr, "korvamon-cli: unknown command '%s' (try --help)\n", argv[1]);
    return fail(kCodeUsage);
  }
  const int status = it->second.run(std::vector<std::string>(argv + 2, argv + argc));
  // A success is only one once everything printed has reached its reader (a full disk or a
  // closed pipe under standard output is a failure).
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return status == 0 ? fail(kCodeOutputNotWritten) : status;
  return status;
}
