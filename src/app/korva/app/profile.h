// A small reader of profile text files (".ini"): sections in brackets and `key = value`
// lines. Names compare without regard to ASCII case; the first occurrence counts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korva::app {

class Profile {
 public:
  // Values are cut to this many characters unless a caller asks for more.
  static constexpr std::size_t kMaxValue = 79;

  // UTF-16LE with its byte-order mark, else UTF-8, else 8-bit text widened byte by byte.
  static Profile parse(std::span<const std::uint8_t> bytes);
  // nullopt when the file cannot be read.
  static std::optional<Profile> load(const std::filesystem::path& path);

  // The value of `key` in `section`, or nullopt when the key is missing.
  std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key,
                                      std::size_t maxLength = kMaxValue) const;

 private:
  struct Entry {
    std::size_t section;
    std::u16string key;
    std::u16string value;
  };
  std::vector<std::u16string> sections_;
  std::vector<Entry> entries_;
};

}  // namespace korva::app
