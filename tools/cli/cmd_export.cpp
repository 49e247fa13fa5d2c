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

// Used both for the registration and for the usage line in run(), which puts "korvamon-cli " in
// front; the text therefore starts with the command's name.
constexpr char kUsage[] =
    "export FILE.MWF [--layout standard|special|diadem] [--marking none|backslash|semicolon] "
    "[--field formatted|blank|comma|tab] [--record crlf|semicolon] [--decimal point|comma] [-o OUT.TXT]";

int run(const std::vector<std::string>& args) {
  ConversionArgs parsed;
  // The list names the options this command accepts on top of the common ones. Import passes a
  // shorter one, without --layout and --marking.
  const int code = parseConversionArgs(args, {"--layout", "--marking", "--field", "--record", "--decimal"}, parsed);
  if (code != 0) {
    std::fprintf(stderr, "usage: korvamon-cli %s\n", kUsage);
    return fail(kCodeUsage);
  }
  const std::string& input = parsed.input;
  const std::string& output = parsed.output;
  const series::ConversionOptions& options = parsed.options;
  const std::filesystem::path source(input);
  const std::filesystem::path target =
      output.empty() ? series::seriesSibling(source, ".TXT") : std::filesystem::path(output);
  // The reader keeps a pointer to the log, so the log is declared first and outlives it.
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  series::SeriesReader reader(&log);
  if (int written = series::writeTextExport(reader, source, target, options, language); written != 0)
    return fail(written);
  // The name is printed because without -o it was derived here and the caller has not seen it.
  std::printf("%s\n", target.string().c_str());
  return 0;
}

const CliCommand command("export", kUsage, run);

}  // namespace

}  // namespace korva::cli
