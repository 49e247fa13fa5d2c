/*
 * Turns an information file into UTF-16 text and picks labelled values out of it.
 * readInformationFile decodes the bytes as looksLikeUtf16 judges them. InformationSearch walks a
 * text forward from position_, which value and skipLines share, so the order of calls matters. It
 * only views the text, which must outlive it.
 */
#include "korva/series/information_file.h"

#include <algorithm>

#include "korva/files.h"
#include "korva/text.h"

namespace korva::series {

bool looksLikeUtf16(std::span<const std::uint8_t> bytes) {
  // Rounded down to whole 2-byte units, so 7 bytes give 6 and bytes[i + 1] stays in range.
  std::size_t n = std::min<std::size_t>(bytes.size(), 100) & ~std::size_t{1};
  if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return true;
  if (n < 2 || (bytes[0] == 0xFE && bytes[1] == 0xFF)) return false;
  // Without a byte order mark: text whose characters mostly have a zero high byte and
  // never a zero low byte, the way Latin text looks in UTF-16LE.
  std::size_t zeroHigh = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) return false;
    if (bytes[i + 1] == 0) ++zeroHigh;
    if (bytes[i] == 0 && bytes[i + 1] != 0 && bytes[i + 1] < 0x20) return false;
  }
  // At least three quarters, without rounding: of 50 characters, 38 pass (152 >= 150) and 37 fail
  // (148).
  return zeroHigh * 4 >= (n / 2) * 3;
}

std::u16string decodeInformationText(std::span<const std::uint8_t> bytes) {
  return looksLikeUtf16(bytes) ? fromUtf16Le(bytes) : widen(bytes);
}

std::filesystem::path informationFilePath(const std::filesystem::path& seriesPath) {
  std::filesystem::path p = seriesPath;
  p.replace_extension(".MWI");
  return p;
}

std::optional<std::u16string> readInformationFile(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  return decodeInformationText(*bytes);
}

std::optional<std::u16string> InformationSearch::valueAfter(std::size_t labelAt, std::size_t labelLength) {
  std::size_t colon = text_.find(u':', labelAt + labelLength);
  if (colon == std::u16string_view::npos) return std::nullopt;
  std::size_t begin = colon + 1;
  while (begin < text_.size() && text_[begin] == u' ') ++begin;
  std::size_t end = text_.find(u'\r', begin);
  if (end == std::u16string_view::npos) end = text_.size();
  // Stops at the CR itself, so a following skipLines(1) passes the LF of this same line.
  position_ = end;
  return std::u16string(text_.substr(begin, end - begin));
}

std::optional<std::u16string> InformationSearch::value(std::u16string_view label, std::u16string_view alternative) {
  // The alternative is tried only when the label is absent from position_ onward; a label found
  // with no colon after it gives nullopt at once.
  for (std::u16string_view l : {label, alternative}) {
    if (l.empty()) continue;
    std::size_t at = text_.find(l, position_);
    if (at != std::u16string_view::npos) return valueAfter(at, l.size());
  }
  return std::nullopt;
}

void InformationSearch::skipLines(std::size_t lines) {
  for (std::size_t i = 0; i < lines && position_ < text_.size(); ++i) {
    std::size_t lf = text_.find(u'\n', position_);
    position_ = lf == std::u16string_view::npos ? text_.size() : lf + 1;
  }
}

IntervalDisplay intervalDisplay(std::uint32_t interval, bool microseconds) {
  if (microseconds) return {u"\u00B5sec", interval};
  // Picks the largest unit that divides evenly: 1500 stays 1500 ms, 90000 becomes 90 sec, 120000
  // becomes 2 min, and 0 gives 0 min.
  if (interval % 1000 != 0) return {u"ms", interval};
  std::uint32_t s = interval / 1000;
  if (s % 60 != 0) return {u"sec", s};
  return {u"min", s / 60};
}

}  // namespace korva::series
