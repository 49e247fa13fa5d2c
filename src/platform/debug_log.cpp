/*
 * Sends each line as UTF-8 to stderr and, if KORVAMON_DEBUG_LOG names a file, appends it there,
 * reopening the file each time.
 */
#include "korva/debug_log.h"

#include <cstdio>
#include <cstdlib>

#include "korva/text.h"

namespace korva {

void StderrDebugLog::write(std::u16string_view line) {
  std::string text = toUtf8(line);
  std::fprintf(stderr, "%s\n", text.c_str());
  if (const char* path = std::getenv("KORVAMON_DEBUG_LOG"); path && *path) {
    if (std::FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", text.c_str());
      std::fclose(f);
    }
  }
}

}  // namespace korva
