// Build step: checks the language table files and compiles them into C++ arrays.
//   korvamon-langgen <tables directory> <output .cpp>
// Any fault in a table file stops the build with the file, line and reason.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korva/lang/table_text.h"

namespace fs = std::filesystem;
using namespace korva::lang;

namespace {

// The order of LanguageCode.
constexpr const char* kLanguages[] = {"de", "en", "fr", "it", "ru"};
constexpr std::size_t kMainMenuRecords = 104;
// These limits include the terminating zero, so a menu text may have 40 units.
constexpr std::size_t kMenuTextUnits = 41, kPromptUnits = 122, kDialogTextUnits = 91;

// Carries the message for a failed check up to main. It does not derive from std::exception, so
// main catches it separately.
struct Failure {
  std::string message;
};

// Binary mode keeps line ends as they are in the file, so the parsers get the same bytes on
// Windows and elsewhere.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path.string() + ": cannot be read"};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void check(const std::optional<TableError>& error, const fs::path& path) {
  if (error) throw Failure{path.string() + ":" + std::to_string(error->line) + ": " + error->what};
}

// Counts UTF-16 units, not characters: a character outside the basic plane takes two of them.
void checkLength(const std::u16string& text, std::size_t units, const fs::path& path, const std::string& what) {
  if (text.size() + 1 > units)
    throw Failure{path.string() + ": " + what + " is longer than " + std::to_string(units - 1) + " UTF-16 units"};
}

// Writes the text as a u"" literal in pure ASCII, so the generated source does not depend on the
// encoding the compiler assumes.
std::string literal(const std::u16string& text) {
  std::string out = "u\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins a surrogate pair into one code point: D83D DE00 becomes 0x1F600 and is written as
    // \U0001F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    char buf[16];
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0xA0) {
      // An octal escape ends after three digits at most, so writing all three keeps a following
      // digit apart: control character 1 before "7" becomes \0017.
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
      out += buf;
    } else if (c < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out + "\"";
}

// Closes the array with a record of kind 0, which is not part of the table file. The arrays from
// emitNumbered get no such end mark.
void emitMenu(std::ostream& out, const std::string& name, const std::vector<MenuEntry>& records) {
  out << "constexpr MenuTextRecord " << name << "[] = {\n";
  for (const auto& r : records) out << "    {" << r.kind << ", " << literal(r.text) << ", " << r.command << "},\n";
  out << "    {0, u\"\", 0},\n};\n";
}

void emitNumbered(std::ostream& out, const std::string& type, const std::string& name,
                  const std::vector<NumberedText>& records) {
  out << "constexpr " << type << " " << name << "[] = {\n";
  for (const auto& r : records) out << "    {" << r.id << ", " << literal(r.text) << "},\n";
  out << "};\n";
}

// Translations may differ from the English table only in their texts. Kind and command must agree
// record by record, and the message counts records from 1.
void sameMenuShape(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b, const fs::path& path) {
  if (a.size() != b.size()) throw Failure{path.string() + ": not the same number of records as the English table"};
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].command != b[i].command)
      throw Failure{path.string() + ": record " + std::to_string(i + 1) + " differs in kind or command from the English table"};
}

// Reads and checks the five languages first, then compares them with each other, and only then
// writes. A fault in a table therefore throws before anything has gone to out.
void generate(const fs::path& dir, std::ostream& out) {
  std::vector<std::vector<MenuEntry>> menus(5);
  std::vector<std::vector<std::vector<MenuEntry>>> children(5);
  std::vector<std::vector<NumberedText>> prompts(5), dialogTexts(5);
  std::vector<std::vector<TextBlock>> blocks(5);
  for (int l = 0; l < 5; ++l) {
    const fs::path base = dir / kLanguages[l];
    fs::path p = base / "menu.txt";
    check(readMenuTable(readAll(p), menus[l]), p);
    // The count is checked before the structure, so a missing or extra record is reported as such.
    if (menus[l].size() != kMainMenuRecords)
      throw Failure{p.string() + ": " + std::to_string(menus[l].size()) + " records, expected " + std::to_string(kMainMenuRecords)};
    check(checkMenuStructure(menus[l]), p);
    for (const auto& r : menus[l]) checkLength(r.text, kMenuTextUnits, p, "menu text");

    p = base / "child_menus.txt";
    check(readChildMenus(readAll(p), children[l]), p);
    // The later loops index the child menus from 0 to 3 and depend on this count.
    if (children[l].size() != 4) throw Failure{p.string() + ": expected the child menus 0 to 3"};
    for (const auto& table : children[l])
      for (const auto& r : table) checkLength(r.text, kMenuTextUnits, p, "menu text");

    p = base / "prompts.txt";
    check(readNumberedTexts(readAll(p), prompts[l]), p);
    for (const auto& r : prompts[l]) checkLength(r.text, kPromptUnits, p, "prompt " + std::to_string(r.id));

    p = base / "dialog_texts.txt";
    check(readNumberedTexts(readAll(p), dialogTexts[l]), p);
    for (const auto& r : dialogTexts[l]) {
      if (r.id > 0xFFFF) throw Failure{p.string() + ": identifier " + std::to_string(r.id) + " above 65535"};
      checkLength(r.text, kDialogTextUnits, p, "dialog text " + std::to_string(r.id));
    }

    p = base / "blocks.txt";
    check(readBlocks(readAll(p), blocks[l]), p);
    const auto shapes = blockShapes();
    if (blocks[l].size() != shapes.size()) throw Failure{p.string() + ": expected all eleven blocks"};
    for (std::size_t b = 0; b < shapes.size(); ++b) {
      const auto& block = blocks[l][b];
      // Blocks are matched by position as well as by name, since the output names them by number
      // alone: kBlock0_de, kBlock0_en and so on must hold the same block.
      if (block.name != shapes[b].name) throw Failure{p.string() + ": block " + std::to_string(b) + " must be " + std::string(shapes[b].name)};
      if (block.entries.size() != static_cast<std::size_t>(shapes[b].entries))
        throw Failure{p.string() + ": block " + block.name + " has " + std::to_string(block.entries.size()) + " entries, expected " + std::to_string(shapes[b].entries)};
      for (std::size_t e = 0; e < block.entries.size(); ++e)
        checkLength(block.entries[e], static_cast<std::size_t>(shapes[b].length), p,
                    "entry " + std::to_string(e) + " of " + block.name);
    }
  }
  for (int l = 0; l < 5; ++l) {
    // Index 1 is English, the table the others are measured against.
    if (l == 1) continue;
    sameMenuShape(menus[1], menus[l], dir / kLanguages[l] / "menu.txt");
    for (std::size_t t = 0; t < 4; ++t)
      sameMenuShape(children[1][t], children[l][t], dir / kLanguages[l] / "child_menus.txt");
  }

  out << "// Generated from src/lang/tables by korvamon-langgen. Edit the table files, not this file.\n"
         "#include \"language_tables.h\"\n\nnamespace korva::lang {\nnamespace {\n\n";
  // The arrays are written before kTables, which refers to them by name. The language code at the
  // end of a name keeps the five sets apart.
  for (int l = 0; l < 5; ++l) {
    const std::string s = kLanguages[l];
    emitMenu(out, "kMenu_" + s, menus[l]);
    for (std::size_t t = 0; t < 4; ++t) emitMenu(out, "kChild" + std::to_string(t) + "_" + s, children[l][t]);
    emitNumbered(out, "PromptRecord", "kPrompts_" + s, prompts[l]);
    emitNumbered(out, "DialogTextRecord", "kDialogTexts_" + s, dialogTexts[l]);
    for (std::size_t b = 0; b < blocks[l].size(); ++b) {
      out << "constexpr std::u16string_view kBlock" << b << "_" << s << "[] = {\n";
      for (const auto& e : blocks[l][b].entries) out << "    " << literal(e) << ",\n";
      out << "};\n";
    }
    out << "\n";
  }
  // The rows follow kLanguages, and languageTables uses its argument directly as the index, so a
  // caller must pass 0 to 4 in that same order.
  out << "constexpr LanguageTables kTables[] = {\n";
  for (int l = 0; l < 5; ++l) {
    const std::string s = kLanguages[l];
    out << "    {kMenu_" << s << ", {kChild0_" << s << ", kChild1_" << s << ", kChild2_" << s << ", kChild3_" << s
        << "}, kPrompts_" << s << ", kDialogTexts_" << s << ", {";
    for (std::size_t b = 0; b < blocks[l].size(); ++b) out << (b ? ", " : "") << "kBlock" << b << "_" << s;
    out << "}},\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "const LanguageTables& languageTables(int language) { return kTables[language]; }\n\n"
         "}  // namespace korva::lang\n";
}

}  // namespace

// Returns 0 on success, 1 for a fault in a table or a file, and 2 for a wrong number of arguments.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvamon-langgen <tables directory> <output .cpp>\n");
    return 2;
  }
  try {
    // The whole output is collected in memory first, so a table fault leaves the existing target
    // as it was.
    std::ostringstream text;
    generate(argv[1], text);
    const fs::path target = argv[2];
    // The temporary file lies beside the target, so the rename stays within one directory and the
    // target is replaced only after the text has been written.
    const fs::path temp = target.string() + ".tmp";
    {
      // The inner block closes the stream before the rename; Windows in particular may refuse to
      // rename a file that is still open.
      std::ofstream out(temp, std::ios::binary);
      out << text.str();
      if (!out) throw Failure{temp.string() + ": cannot be written"};
    }
    fs::rename(temp, target);
  } catch (const Failure& f) {
    std::fprintf(stderr, "language tables: %s\n", f.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "language tables: %s\n", e.what());
    return 1;
  }
  return 0;
}
