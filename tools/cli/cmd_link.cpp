// korvamon-cli link: two measurement files of one series joined into one.
#include <cstdio>
#include <string>

#include "cli.h"
#include "korva/series/link_files.h"

namespace korva::cli {

namespace {

// The order of the arguments is fixed: A, B, "-o", C. The count is tested first, so args[2] exists
// when it is compared.
int run(const std::vector<std::string>& args) {
  if (args.size() != 4 || args[2] != "-o") {
    std::fprintf(stderr, "usage: korvamon-cli link A.MWF B.MWF -o C.MWF\n");
    return fail(kCodeUsage);
  }
  // One reader serves both files in turn, so `first` must hold what the link needs from A before B
  // is read.
  series::SeriesReader reader;
  series::LinkSource first, second;
  if (int code = series::readLinkSource(reader, args[0], first); code != 0) return fail(code);
  if (int code = series::readLinkSource(reader, args[1], second); code != 0) return fail(code);
  int warning = 0;
  int code = series::checkLinkPair(first, second, warning);
  // The warning is printed before the result is judged, so it appears even when the pair is
  // refused.
  if (warning != 0) warn(warning);
  if (code != 0) return fail(code);
  std::uint32_t notCopied = 0;
  code = series::writeLinkedSeries(first, second, args[3], notCopied);
  // Tested ahead of the general failure, which would drop the count.
  if (code == series::kCodeLinkStopped) return fail(code, std::to_string(notCopied));
  if (code != 0) return fail(code);
  std::printf("%s\n", args[3].c_str());
  return 0;
}

const CliCommand command("link", "link A.MWF B.MWF -o C.MWF  join the channels of two files of one series", run);

}  // namespace

}  // namespace korva::cli
