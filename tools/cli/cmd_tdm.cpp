// korvamon-cli tdm: the TDM header of a measurement file, written beside it.
#include <cstdio>
#include <string>

#include "cli.h"
#include "korva/debug_log.h"
#include "korva/series/tdm_export.h"
#include "korva/text.h"

namespace korva::cli {

namespace {

constexpr int kCodeWrongKind = 122;  // "The file has the wrong kind for this command:"

int run(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].starts_with("-")) {
    std::fprintf(stderr, "usage: korvamon-cli tdm FILE.MWF\n");
    return fail(kCodeUsage);
  }
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  series::SeriesReader reader(&log);
  series::TdmRefusal refusal = series::TdmRefusal::None;
  int code = series::exportTdm(reader, args[0], language, refusal);
  // The refusal's own text says why the file has the wrong kind.
  if (refusal != series::TdmRefusal::None)
    return fail(kCodeWrongKind, toUtf8(series::tdmRefusalText(lang::English, refusal).text));
  if (code != 0) return fail(code);
  std::printf("%s\n", series::tdmHeaderPath(args[0]).string().c_str());
  return 0;
}

const CliCommand command("tdm", "tdm FILE.MWF              write FILE.tdm, a TDM header over the file's values", run);

}  // namespace

}  // namespace korva::cli
