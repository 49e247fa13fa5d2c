#include <cstdio>
#include <map>
#include <string>

#include "cli.h"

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

int fail(int message) {
  std::fprintf(stderr, "error %d\n", message);
  return 2;
}

}  // namespace korva::cli

int main(int argc, char** argv) {
  using namespace korva::cli;
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: korvamon-cli COMMAND [ARGS]\n");
    for (const auto& [name, entry] : registry()) std::fprintf(argc < 2 ? stderr : stdout, "  %s\n", entry.usage.c_str());
    return argc < 2 ? 2 : 0;
  }
  auto it = registry().find(argv[1]);
  if (it == registry().end()) {
    std::fprintf(stderr, "korvamon-cli: unknown command '%s' (try --help)\n", argv[1]);
    return 2;
  }
  return it->second.run(std::vector<std::string>(argv + 2, argv + argc));
}
