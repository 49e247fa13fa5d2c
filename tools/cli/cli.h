// korvamon-cli: headless use of the core. Each subcommand lives in its own file and
// registers itself with a static CliCommand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korva::cli {

// Returns the exit status: 0 success, 2 failure (after printing "error N" to stderr).
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CliCommand {
  CliCommand(std::string_view name, std::string_view usage, CommandFunction run);
};

// Prints "error N" to stderr and returns 2.
int fail(int message);

}  // namespace korva::cli
