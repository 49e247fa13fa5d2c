/*
 * Reads INI-style text of sections and key=value lines into memory and looks values up in it. The
 * bytes are first decoded to UTF-16 and then split at line feeds; a header adds a section, and an
 * entry stores the index of the section last opened. Lookup walks the entries in file order and
 * ignores case in both names.
 */
#include "korva/app/profile.h"

#include "korva/files.h"
#include "korva/text.h"

namespace korva::app {

namespace {

std::u16string decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return fromUtf16Le(bytes);
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // U+FFFD in the decoded text is taken as a sign of bytes that are not UTF-8, unless the raw
  // bytes spell out that very character as EF BF BD.
  std::u16string text = fromUtf8(raw);
  // Files written by older installations are 8-bit code-page text, not UTF-8.
  if (text.find(u'\uFFFD') != std::u16string::npos && raw.find("\xEF\xBF\xBD") == std::string_view::npos)
    return widen(raw);
  return text;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Profile Profile::parse(std::span<const std::uint8_t> bytes) {
  Profile profile;
  const std::u16string text = decode(bytes);
  std::u16string_view rest(text);
  bool inSection = false;
  while (!rest.empty()) {
    std::size_t end = rest.find(u'\n');
    std::u16string_view line = trim(rest.substr(0, end));
    rest = end == std::u16string_view::npos ? std::u16string_view{} : rest.substr(end + 1);
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      std::size_t close = line.find(u']');
      // The header "[ports]" gives the name ports; without a closing bracket the whole rest of the
      // line is the name.
      profile.sections_.emplace_back(trim(line.substr(1, close == std::u16string_view::npos ? close : close - 1)));
      inSection = true;
      continue;
    }
    std::size_t eq = line.find(u'=');
    // Entries ahead of the first header are dropped, which also keeps sections_.size() - 1 below
    // from wrapping round at zero.
    if (!inSection || eq == std::u16string_view::npos) continue;
    std::u16string_view value = trim(line.substr(eq + 1));
    // Quotes are taken off after trimming, so blanks inside them stay. The size test keeps a value
    // that is a single quote character.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    profile.entries_.push_back({profile.sections_.size() - 1, std::u16string(trim(line.substr(0, eq))),
                                std::u16string(value)});
  }
  return profile;
}

std::optional<Profile> Profile::load(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  return parse(*bytes);
}

std::optional<std::u16string> Profile::value(std::u16string_view section, std::u16string_view key,
                                             std::size_t maxLength) const {
  // The first match wins, so a later entry with the same key has no effect. Sections are compared
  // by name, so two headers of the same name act as one section.
  for (const Entry& e : entries_)
    if (equalsIgnoreCase(e.key, key) && equalsIgnoreCase(sections_[e.section], section)) return e.value.substr(0, maxLength);
  return std::nullopt;
}

}  // namespace korva::app
