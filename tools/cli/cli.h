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

// Messages of failures that only the command line meets.
inline constexpr int kCodeFileNotOpened = 40;     // a file named on the command line cannot be read
inline constexpr int kCodeFileNotWritten = 135;    // an output file could not be written whole
inline constexpr int kCodeOutputNotWritten = 136;  // standard output could not be written
inline constexpr int kCodeNoSuchChannel = 137;     // a channel named on the command line
inline constexpr int kCodeUsage = 170;             // a command line the command cannot take

// Prints "error N: <the English text of message N> <detail>" to stderr and returns 2; only
// the 2 when message N was reported already without a detail.
int fail(int message, std::string_view detail = {});
// The same line for a message that does not end the command (a warning).
void warn(int message, std::string_view detail = {});
// "error N: <text>" with the text a message box of an operation showed.
void report(int message, std::string_view text);

}  // namespace korva::cli
