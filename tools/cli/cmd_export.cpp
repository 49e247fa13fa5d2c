// korvamon-cli export: a measurement file as text, exactly as the program writes it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli.h"
#include "conversion_args.h"
#include "korva/debug_log.h"
#include "korva/series/text_export.h"

namespace korva::cli {

namespace {

constexpr char kUsage[] =
    "export FILE.MWF [--layout standard|special|diadem] [--marking none|backslash|semicolon] "
    "[--field formatted|blank|comma|tab] [--record crlf|semicolon] [--decimal point|comma] [-o OUT.TXT]";

int run(const std::vector<std::string>& args) {
  series::ConversionOptions options;
  std::string input, output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (a.starts_with("--") && i + 1 < args.size()) {
      if (!setConversionOption(options, a, args[++i], {"--layout", "--marking", "--field", "--record", "--decimal"}))
        return fail(1);
    } else if (input.empty() && !a.starts_with("-")) {
      input = a;
    } else {
      std::fprintf(stderr, "usage: korvamon-cli %s\n", kUsage);
      return 2;
    }
  }
  if (input.empty()) {
    std::fprintf(stderr, "usage: korvamon-cli %s\n", kUsage);
    return 2;
  }
  const std::filesystem::path source(input);
  const std::filesystem::path target =
      output.empty() ? source.parent_path() / (series::seriesNameOf(source) + u".TXT") : std::filesystem::path(output);
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  series::SeriesReader reader(&log);
  if (int code = series::writeTextExport(reader, source, target, options, language); code != 0) return fail(code);
  std::printf("%s\n", target.string().c_str());
  return 0;
}

const CliCommand command("export", kUsage, run);

}  // namespace

}  // namespace korva::cli
