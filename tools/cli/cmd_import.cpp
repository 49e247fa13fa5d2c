// korvamon-cli import: a text file in the Standard layout back into a measurement file.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "cli.h"
#include "conversion_args.h"
#include "korva/debug_log.h"
#include "korva/series/text_import.h"
#include "korva/text.h"

namespace korva::cli {

namespace {

constexpr char kUsage[] =
    "import FILE.TXT [--field formatted|blank|comma|tab] [--record crlf|semicolon] [--decimal point|comma] "
    "[-o OUT.MWF]";

int run(const std::vector<std::string>& args) {
  ConversionArgs parsed;
  if (int bad = parseConversionArgs(args, {"--field", "--record", "--decimal"}, parsed); bad != 0) {
    std::fprintf(stderr, "usage: korvamon-cli %s\n", kUsage);
    return fail(kCodeUsage);
  }
  const std::string& input = parsed.input;
  const std::string& output = parsed.output;
  const series::ConversionOptions& options = parsed.options;
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  const series::RecordingDate now = series::localRecordingDate(std::time(nullptr));
  std::filesystem::path written;
  std::u16string rejected;
  int code = 0;
  if (output.empty()) {
    // The target named after the text file, as the program does: an existing one is kept.
    code = series::importText(input, options, language, {}, now, &written, &rejected);
  } else {
    written = output;
    code = series::readTextImport(input, written, options, language, now, &rejected);
  }
  // The line that was not understood or not taken, so the user finds it in the text.
  if (code == series::kCodeTextBadHeader || code == series::kCodeTextBadValue)
    return fail(code, "\"" + toUtf8(rejected) + "\"");
  if (code != 0) return fail(code);
  std::printf("%s\n", written.string().c_str());
  return 0;
}

const CliCommand command("import", kUsage, run);

}  // namespace

}  // namespace korva::cli
