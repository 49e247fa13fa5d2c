// The table-file readers, and a menu built from a fuzzed table rewritten by every language's
// switch (records that find no matching item must change nothing and never reach outside).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "korva/lang/language.h"
#include "korva/lang/table_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::lang;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<MenuEntry> entries;
  readMenuTable(text, entries);
  checkMenuStructure(entries);
  std::vector<std::vector<MenuEntry>> children;
  readChildMenus(text, children);
  std::vector<NumberedText> numbered;
  readNumberedTexts(text, numbered);
  std::vector<TextBlock> blocks;
  readBlocks(text, blocks);

  std::vector<MenuTextRecord> records;
  for (const auto& e : entries) records.push_back({e.kind, e.text, e.command});
  records.push_back({0, {}, 0});
  korva::Menu menu = buildMenu(records);
  Language language;
  korva::MemoryDebugLog log;
  for (int code = German; code <= Russian; ++code) {
    language.switchTo(code, &menu, log);
    for (int table = 0; table < 4; ++table) language.rewriteChildMenu(menu, table);
  }
  return 0;
}
