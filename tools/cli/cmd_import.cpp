// korvamon-cli import: a text file in the Standard layout back into a measurement file.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "cli.h"
#include "conversion_args.h"
#include "korva/debug_log.h"
#include "korva/series/text_import.h"

namespace korva::cli {

namespace {

constexpr char kUsage[] =
    "import FILE.TXT [--field formatted|blank|comma|tab] [--record crlf|semicolon] [--decimal point|comma] "
    "[-o OUT.MWF]";

int run(const std::vector<std::string>& args) {
  series::ConversionOptions options;
  std::string input, output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (a.starts_with("--") && i + 1 < args.size()) {
      if (!setConversionOption(options, a, args[++i], {"--field", "--record", "--decimal"})) return fail(1);
    } else if (input.empty() && !a.starts_with("-")) {
      input = a;
    } else {
      input.clear();
      break;
    }
  }
  if (input.empty()) {
    std::fprintf(stderr, "usage: korvamon-cli %s\n", kUsage);
    return 2;
  }
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  const series::RecordingDate now = series::localRecordingDate(std::time(nullptr));
  std::filesystem::path written;
  int code = 0;
  if (output.empty()) {
    // The target named after the text file, as the program does: an existing one is kept.
    code = series::importText(input, options, language, {}, now, &written);
  } else {
    written = output;
    code = series::readTextImport(input, written, options, language, now);
  }
  if (code != 0) return fail(code);
  std::printf("%s\n", written.string().c_str());
  return 0;
}

const CliCommand command("import", kUsage, run);

}  // namespace

}  // namespace korva::cli
