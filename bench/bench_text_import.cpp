// Import of a 200 MB text as an editor saves it (8 bits a character) and of the same text
// in UTF-16LE: both must give the same measurement file, at a comparable speed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/series/text_import.h"

namespace {

using namespace korva;
using namespace korva::series;

// Counts characters, that is bytes of the 8-bit file. The UTF-16LE file comes out about twice as
// large.
constexpr std::uint64_t kTextBytes = 200'000'000;

std::filesystem::path benchDir() {
  const char* d = std::getenv("KORVAMON_BENCH_DIR");
  return d ? d : "/tmp";
}

// Header and tab-separated lines of four channels up to kTextBytes, 8-bit and UTF-16LE
// (with its mark) side by side.
void writeTexts(const std::filesystem::path& narrowPath, const std::filesystem::path& widePath) {
  // Binary mode keeps the CR LF pairs and the UTF-16 bytes from being translated on the way out.
  std::ofstream narrow(narrowPath, std::ios::binary), wide(widePath, std::ios::binary);
  std::uint64_t written = 0;
  // A zero high byte is the whole conversion, which is right because 8-bit codes up to 0xFF have
  // the same number in UTF-16: the degree sign B0 becomes B0 00.
  auto put = [&](const std::string& s) {
    narrow << s;
    for (char c : s) {
      wide.put(c);
      wide.put('\0');
    }
    written += s.size();
  };
  // The mark must come before any text. It goes to the wide file alone and is not counted in
  // written.
  wide.put('\xFF');
  wide.put('\xFE');
  // The literal is split after \xB0 because the C would otherwise be read as a further hex digit.
  put("\\Name of source file: bench <new>\r\n\\Recording from 12.03.2024  10:15\r\n\\Channels: 4\r\n"
      "\\Scanning rate:    1 ms =  0.001 sec \r\n\\Variable  1: P1(bar) \r\n\\Variable  2: P2(bar) \r\n"
      "\\Variable  3: T1(\xB0" "C) \r\n\\Variable  4: n1(U/min) \r\n\\Internal mark:0H0\r\n");
  char line[160];
  // put advances written, so the loop stops after the first line that reaches the limit and the
  // last line is whole. k = 1 gives 0.001, 0.250, -1.500, 1.125 and 10.000; k = 0 gives "-0.000"
  // in the second channel.
  for (std::uint64_t k = 0; written < kTextBytes; ++k) {
    const double t = static_cast<double>(k) * 0.001;
    const int n = std::snprintf(line, sizeof line, "%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t\r\n", t,
                                static_cast<double>(k % 1000) * 0.25, -static_cast<double>(k % 777) * 1.5,
                                static_cast<double>(k % 90) + 0.125, static_cast<double>(k % 3000) * 10.0);
    put(std::string(line, static_cast<std::size_t>(n)));
  }
}

double importSeconds(const std::filesystem::path& text, const std::filesystem::path& target,
                     const lang::Language& language) {
  const auto start = std::chrono::steady_clock::now();
  // Both imports get the same fixed values as last argument, as their outputs are compared byte
  // for byte.
  if (readTextImport(text, target, {}, language, {2024, 1, 2, 3, 4}) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  MemoryDebugLog log;
  lang::Language english;
  english.switchTo(lang::English, nullptr, log);
  const auto narrow = benchDir() / "bench_text_import_8bit.TXT", wide = benchDir() / "bench_text_import_utf16.TXT";
  const auto fromNarrow = benchDir() / "bench_text_import_8bit.MWF",
             fromWide = benchDir() / "bench_text_import_utf16.MWF";
  // Both streams are closed when this returns, so the imports below find complete files.
  writeTexts(narrow, wide);
  const double narrowSeconds = importSeconds(narrow, fromNarrow, english);
  const double wideSeconds = importSeconds(wide, fromWide, english);
  const auto a = readFile(fromNarrow), b = readFile(fromWide);
  // An output that cannot be read counts as a difference, which makes the ratio 0 and the exit
  // code 1.
  const bool identical = a && b && *a == *b;
  std::printf("RESULT text_import_200MB_8bit %.3f s\n", narrowSeconds);
  std::printf("RESULT text_import_200MB_utf16 %.3f s\n", wideSeconds);
  std::printf("RESULT text_import_200MB_series %.1f MB\n", a ? static_cast<double>(a->size()) / 1e6 : 0.0);
  std::printf("RATIO text_import_8bit_equals_utf16 %d goal >= 1\n", identical ? 1 : 0);
  // Runs on a mismatch too; a failed import aborts earlier and leaves the files behind.
  for (const auto& p : {narrow, wide, fromNarrow, fromWide}) std::filesystem::remove(p);
  return identical ? 0 : 1;
}
