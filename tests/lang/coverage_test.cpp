// The texts the program can show exist in every language: each message number the code uses
// has a text in all five message files, each help context a page in every help directory, and
// every dialog caption and control label a text in the dialog text table of every language,
// and every control identifier means one control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "all_dialog_templates.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::lang {
namespace {

namespace fs = std::filesystem;

fs::path sourceRoot() { return fs::path(KORVAMON_SOURCE_DATA_DIR).parent_path(); }

fs::path dataDir() {
  const char* dir = std::getenv("KORVAMON_DATA_DIR");
  return dir && *dir ? fs::path(dir) : fs::path(KORVAMON_SOURCE_DATA_DIR);
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where a number was found, for the failure message.
using Uses = std::map<int, std::string>;

void addUse(Uses& uses, const std::string& number, int highest, const fs::path& file, std::size_t offset,
            const std::string& text) {
  const int n = std::atoi(number.c_str());
  if (n < 1 || n > highest) return;
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n') + 1;
  uses.emplace(n, fs::relative(file, sourceRoot()).string() + ":" + std::to_string(line));
}

// Integer literal arguments of every call whose name matches `function`.
void scanCallLiterals(const std::string& text, const std::regex& function, int highest, const fs::path& file,
                      Uses& uses) {
  for (auto it = std::sregex_iterator(text.begin(), text.end(), function); it != std::sregex_iterator(); ++it) {
    std::size_t at = static_cast<std::size_t>(it->position() + it->length());
    int depth = 0;
    std::string arg;
    std::size_t argStart = at;
    for (; at < text.size(); ++at) {
      char c = text[at];
      if (c == '(' || c == '{' || c == '[') ++depth;
      if ((c == ')' || c == '}' || c == ']') && depth > 0) {
        --depth;
      } else if ((c == ',' && depth == 0) || c == ')' || c == ';') {
        static const std::regex literal(R"(^\s*(\d+)\s*$)");
        std::smatch m;
        if (std::regex_match(arg, m, literal)) addUse(uses, m[1], highest, file, argStart, text);
        arg.clear();
        argStart = at + 1;
        if (c != ',') break;
        continue;
      }
      arg += c;
    }
  }
}

// Every match of `pattern` whose group `group` is a number.
void scanNumbers(const std::string& text, const std::regex& pattern, int group, int highest, const fs::path& file,
                 Uses& uses) {
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    addUse(uses, (*it)[group], highest, file, static_cast<std::size_t>(it->position()), text);
}

// Message numbers appear in the code as integer arguments of a showError call (also of the
// local helpers named so) and of korvamon-cli's fail and warn, as named constants whose name says Message, Msg, Code or Error,
// and as the enumerators of an enum so named.
void scanMessageNumbers(const fs::path& file, const std::string& text, Uses& uses) {
  const int highest = MessageFile::kHighest;
  scanCallLiterals(text, std::regex(R"([sS]howError\s*\()"), highest, file, uses);
  scanCallLiterals(text, std::regex(R"(\b(fail|warn)\s*\()"), highest, file, uses);  // korvamon-cli
  scanNumbers(text, std::regex(R"(\b\w*(Message|Msg|Code|Error)\w*\s*=\s*(\d+)\b)"), 2, highest, file, uses);
  static const std::regex enumeration(R"(enum\s+(class\s+)?\w*(Message|Msg|Code|Error)\w*[^{;]*\{([^}]*)\})");
  static const std::regex enumerator(R"(=\s*(\d+)\b)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), enumeration); it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[3];
    const auto bodyAt = static_cast<std::size_t>(it->position(3));
    for (auto e = std::sregex_iterator(body.begin(), body.end(), enumerator); e != std::sregex_iterator(); ++e)
      addUse(uses, (*e)[1], highest, file, bodyAt + static_cast<std::size_t>(e->position()), text);
  }
}

// Help contexts: integer arguments of showHelp, constants named for a help context, and the
// context column of the command table ("O::Help, 200}").
void scanHelpContexts(const fs::path& file, const std::string& text, Uses& uses) {
  const int highest = 9999;
  scanCallLiterals(text, std::regex(R"(showHelp\s*\()"), highest, file, uses);
  scanNumbers(text, std::regex(R"(\b\w*([hH]elp(Context|Topic))\w*\s*=\s*(\d+)\b)"), 3, highest, file, uses);
  // Any other constant whose name speaks of help (kReadoutHelp, kDisplayHelp).
  scanNumbers(text, std::regex(R"(constexpr\s+int\s+\w*[hH]elp\w*\s*=\s*(\d+)\b)"), 1, highest, file, uses);
  scanNumbers(text, std::regex(R"(Help\s*,\s*(\d+)\s*\})"), 1, highest, file, uses);
}

using Scanner = void (*)(const fs::path&, const std::string&, Uses&);

void scanFile(const fs::path& file, Scanner scanner, Uses& uses) { scanner(file, readText(file), uses); }

// The language module itself shows no message and no help page of its own; its indices into
// the text blocks would read as numbers.
Uses scanCode(Scanner scanner) {
  Uses uses;
  const fs::path own = sourceRoot() / "src" / "lang";
  for (const char* top : {"src", "tools"}) {
    const fs::path dir = sourceRoot() / top;
    if (!fs::exists(dir)) continue;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == own) {
        it.disable_recursion_pending();
        continue;
      }
      const auto ext = it->path().extension();
      if (it->is_regular_file() && (ext == ".cpp" || ext == ".h")) scanFile(it->path(), scanner, uses);
    }
  }
  return uses;
}

std::vector<MessageFile> allMessageFiles() {
  std::vector<MessageFile> files(5);
  for (int language = German; language <= Russian; ++language)
    EXPECT_TRUE(files[static_cast<std::size_t>(language)].load(dataDir(), language)) << toUtf8(messageFileName(language));
  return files;
}

TEST(MessageCoverage, ScannerFindsTheUsualForms) {
  korva::test::TempDir dir;
  const fs::path file = dir / "sample.cpp";
  std::ofstream(file) << "showError(ctx.ui, ctx.language, ctx.messages, 108);\n"
                         "showError(env, 122, name);\n"
                         "lang::showError(ui, language, messages, code, format(u\"%d\", 3));\n"
                         "constexpr int NotASeriesMessage = 77;\n"
                         "enum KbfError : int { KbfBadName = 1, KbfCannotOpen = 46 };\n"
                         "int width = 40;\n";
  Uses uses;
  scanFile(file, scanMessageNumbers, uses);
  std::vector<int> found;
  for (const auto& [n, where] : uses) found.push_back(n);
  EXPECT_EQ(found, (std::vector<int>{1, 46, 77, 108, 122}));
}

TEST(MessageCoverage, EveryNumberUsedInTheCodeHasATextInEveryLanguage) {
  const Uses uses = scanCode(scanMessageNumbers);
  ASSERT_FALSE(uses.empty());
  const auto files = allMessageFiles();
  for (int language = German; language <= Russian; ++language)
    for (const auto& [number, where] : uses)
      EXPECT_FALSE(files[static_cast<std::size_t>(language)].text(number).empty())
          << "message " << number << " (used at " << where << ") has no text in " << toUtf8(messageFileName(language));
}

TEST(MessageCoverage, EveryDescribedNumberHasATextInEveryLanguage) {
  // The numbers the operations of the program report, including those not yet in the code.
  constexpr int kDescribed[] = {
      1,  2,  3,  4,  5,  6,  8,  9,  10, 13, 18, 19, 24, 25, 26, 27, 28, 30, 31, 32, 33,  34,  35,  36,  37,  38,
      39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 56, 57, 58, 59, 60, 61,  62,  63,  64,  65,  66,
      68, 69, 71, 73, 74, 75, 76, 77, 78, 80, 81, 82, 83, 85, 86, 87, 88, 89, 90, 91, 92,  93,  94,  95,  96,  97,
      98, 99, 101, 102, 103, 104, 108, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 124, 125, 126,
      127, 128, 129, 130};
  const auto files = allMessageFiles();
  for (int language = German; language <= Russian; ++language) {
    const auto& file = files[static_cast<std::size_t>(language)];
    for (int number : kDescribed) {
      const std::u16string text = file.text(number);
      EXPECT_FALSE(text.empty()) << "message " << number << " in " << toUtf8(messageFileName(language));
      EXPECT_EQ(text.find(u'#'), std::u16string::npos) << number;  // a key line must not leak into a text
    }
  }
}

TEST(HelpCoverage, EveryContextHasAPageInEveryLanguage) {
  Uses uses = scanCode(scanHelpContexts);
  ASSERT_FALSE(uses.empty());
  for (int described : {2, 100, 200, 203, 291, 292, 300, 400, 410, 420, 430, 441, 500, 505, 600, 700, 710, 730, 750, 800})
    uses.emplace(described, "the help menu and dialogs");
  for (int language = German; language <= Russian; ++language) {
    const fs::path dir = dataDir() / "help" / fs::path(helpDirectory(language));
    EXPECT_TRUE(fs::exists(dir / "index.html")) << dir;
    for (const auto& [context, where] : uses)
      EXPECT_TRUE(fs::exists(dir / (std::to_string(context) + ".html")))
          << "help context " << context << " (used at " << where << ") has no page in " << dir;
  }
}

TEST(HistoryFiles, EveryLanguageHasAUtf16HistoryWithCrLf) {
  for (int language = German; language <= Russian; ++language) {
    const auto bytes = readFile(dataDir() / fs::path(historyFileName(language)));
    ASSERT_TRUE(bytes) << toUtf8(historyFileName(language));
    ASSERT_GE(bytes->size(), 6u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xFE);
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes->size(); i += 2)
      text += static_cast<char16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
    EXPECT_NE(text.find(u"5.5g"), std::u16string::npos);
    for (std::size_t lf = text.find(u'\n'); lf != std::u16string::npos; lf = text.find(u'\n', lf + 1))
      ASSERT_TRUE(lf > 0 && text[lf - 1] == u'\r') << "bare line feed in " << toUtf8(historyFileName(language));
  }
}

TEST(DialogTextCoverage, EveryCaptionAndLabelHasATextInTheTranslatedTables) {
  const auto templates = test::allDialogTemplates();
  ASSERT_FALSE(templates.empty());
  for (int code : {German, English, French, Italian, Russian}) {
    Language language;
    MemoryDebugLog log;
    language.switchTo(code, nullptr, log);
    for (const auto& templ : templates) {
      std::vector<std::pair<int, std::u16string>> ids{{templ.id, templ.caption}};
      for (int id : labelledControls(templ)) ids.emplace_back(id, templ.control(id)->label);
      for (const auto& [id, label] : ids)
        EXPECT_NE(language.lookupDialogText(id), format(u"?%d?", id))
            << "dialog " << templ.id << ": identifier " << id << " (\"" << toUtf8(label) << "\") has no text in language "
            << code;
    }
  }
}

// The dialog text table and the scripts know a control only by its identifier: one identifier,
// one control, wherever it appears (the dialogs that share a control share its kind and text).
TEST(DialogTextCoverage, EveryControlIdentifierStandsForOneControl) {
  const auto templates = test::allDialogTemplates();
  std::map<int, const DialogTemplate*> dialogs;
  for (const auto& templ : templates) dialogs[templ.id] = &templ;
  std::map<int, std::pair<const DialogTemplate*, const ControlTemplate*>> first;
  for (const auto& templ : templates) {
    std::map<int, int> count;
    for (const auto& c : templ.controls) {
      EXPECT_EQ(++count[c.id], 1) << "dialog " << templ.id << " has control " << c.id << " twice";
      EXPECT_FALSE(dialogs.count(c.id)) << "control " << c.id << " of dialog " << templ.id << " is also a dialog's caption";
      const auto [at, inserted] = first.try_emplace(c.id, &templ, &c);
      if (inserted || at->second.first->id == templ.id) continue;
      const ControlTemplate& other = *at->second.second;
      const std::vector<int> labelled = labelledControls(templ), otherLabelled = labelledControls(*at->second.first);
      const bool own = std::count(labelled.begin(), labelled.end(), c.id) > 0;
      const bool theirs = std::count(otherLabelled.begin(), otherLabelled.end(), c.id) > 0;
      EXPECT_TRUE(other.kind == c.kind && own == theirs)
          << "control " << c.id << " of dialog " << templ.id << " is another control in dialog " << at->second.first->id;
    }
  }
}

}  // namespace
}  // namespace korva::lang
