// The five user-interface languages: menu, prompt and dialog text tables, the text blocks,
// the message files and the dialog text convention.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korva/debug_log.h"
#include "korva/dialog.h"
#include "korva/menu.h"
#include "korva/user_interface.h"

namespace korva::lang {

struct LanguageTables;

enum LanguageCode : int { German = 0, English = 1, French = 2, Italian = 3, Russian = 4 };
// Any code other than 0..4 behaves as English.
int effectiveLanguage(int code);

struct MenuTextRecord {
  std::uint16_t kind;  // 0 end, 1 top-level title, 2 command, 3 sub-menu title, 4 separator, 5 end of sub-menu
  std::u16string_view text;
  std::uint32_t command;  // kind 2 only
};
// 105 records, the last of kind 0; the same order in every language.
std::span<const MenuTextRecord> mainMenuTable(int language);
// table 0: table window, 1: online window, 2 and 3: the two one-item menus. Ended by kind 0.
std::span<const MenuTextRecord> childMenuTable(int language, int table);
// The menu tree the records describe.
Menu buildMenu(std::span<const MenuTextRecord> records);

struct PromptRecord {
  std::uint32_t command;
  std::u16string_view text;  // status-bar prompt, optionally "\n" and the tooltip
};
std::span<const PromptRecord> promptTable(int language);

struct DialogTextRecord {
  std::uint16_t id;
  std::u16string_view text;
};
std::span<const DialogTextRecord> dialogTextTable(int language);

enum class Block {
  StatisticsLabels, MessageTexts, GraphMarks, LineStyleNames, QuestionTexts, FileLabels, ExportLabels,
  WindowTitles, FileTypeNames, ColourNames, InformationLabels,
};
// Every language has the same number of entries in a block; an entry holds at most
// blockLength - 1 UTF-16 units (the length counts the terminator of the fixed field).
int blockEntries(Block block);
// An entry of a block in any language, current or not (empty when out of range).
std::u16string_view blockText(int language, Block block, int index);
int blockLength(Block block);

// Indices into Block::MessageTexts.
enum MessageText : int {
  TextWarning = 0, TextError = 1, TextReference = 2, TextFileNotFound = 3, TextAttention = 8, TextLineNotUnderstood = 9
};

// The current language and its current-text area. One per process (an AppContext member).
class Language {
 public:
  int code() const { return code_; }  // as stored: may be outside 0..4
  int effective() const { return effectiveLanguage(code_); }
  // SwitchLanguage: makes the language current and rewrites the main menu's texts in place.
  void switchTo(int code, Menu* mainMenu, DebugLog& log);
  // Rewrites a child frame's menu texts from its table.
  void rewriteChildMenu(Menu& menu, int table) const;

  std::u16string_view text(Block block, int index) const;
  // LookupPrompt: the whole prompt text of the command; false when the table has none.
  bool lookupPrompt(std::uint32_t command, std::u16string& out) const;
  // LookupDialogText: "?%d?" for an identifier that is not in the table.
  std::u16string lookupDialogText(int id) const;

 private:
  int code_ = German;
  // The current-text area: empty until the first switch.
  const LanguageTables* current_ = nullptr;
};

// The controls of a template whose label comes from the dialog text table: static texts,
// buttons, check boxes, radio buttons and group boxes with a label in the template.
std::vector<int> labelledControls(const DialogTemplate& templ);
// A table text as a control shows it: at most 200 units, the first "\\n" mark as two blanks.
std::u16string dialogLabel(std::u16string_view text);
// SetDialogTexts: each control's text from the dialog text table.
void setDialogTexts(DialogContext& dialog, const Language& language, std::span<const int> controls);

// The data-directory files of a language (Italian and unknown codes share the English history).
std::u16string_view messageFileName(int language);  // "KORVAmonErr-dt.err"
std::u16string_view historyFileName(int language);  // "KORVAmonHist-engl.txt"
// The help pages: <data>/help/<helpDirectory>/index.html and <context>.html.
std::u16string_view helpDirectory(int language);    // "de", "en", "fr", "it", "ru"

// The numbered messages of one language (BuildMessageIndex over the message file).
class MessageFile {
 public:
  // Reads the message file of the language from the data directory. False when it is missing.
  bool load(const std::filesystem::path& dataDir, int language);
  bool loaded() const { return loaded_; }
  // Indexes the content of a message file (UTF-16LE bytes, an odd last byte is ignored).
  void assign(std::span<const std::uint8_t> bytes);
  void clear();
  // The lines of a message up to the next key line (at most 999 characters, whole lines), or
  // an empty text when the file has none for it.
  std::u16string text(int number) const;

  static constexpr int kHighest = 170;  // the index holds messages 1..170

 private:
  bool loaded_ = false;
  struct Key {
    std::size_t line;  // where the key line starts
    std::size_t text;  // where the message after it starts
  };
  std::u16string file_;
  std::vector<Key> keys_;  // keys_[k - 1] for key k; key kHighest + 1 only ends the last message
};

// BuildMessageIndex: loads the message file of the current language. When it is missing, says
// so once ("File <%s> not found!") unless a file was named on the command line, whose display
// must not be interrupted; every message then shows as its number.
void buildMessageIndex(UserInterface& ui, const Language& language, MessageFile& messages,
                       const std::filesystem::path& dataDir, bool commandLineFile);

// ShowError: the message box of message `number` (with the extra text), in the current
// language; "ERROR: %d" when the text is missing.
void showError(UserInterface& ui, const Language& language, const MessageFile& messages, int number,
               std::u16string_view extra = {});

// The caption and the labels of an opening dialog from the dialog text table.
void applyDialogTexts(DialogContext& dialog, const Language& language, const DialogTemplate& templ);
// Runs a dialog with its caption and labels from the dialog text table, applied before the
// procedure's own initialisation. Every dialog of the program is run this way.
int runDialog(UserInterface& ui, const Language& language, const DialogTemplate& templ, DialogProcedure& procedure);

}  // namespace korva::lang
