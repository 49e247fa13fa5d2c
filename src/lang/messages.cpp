/*
 * Names the data files of each language and shows numbered messages from the message file.
 * MessageFile keeps the whole text and a list of key positions; assign builds the list once, and
 * text() cuts a message out between two key lines. buildMessageIndex loads the file for the
 * language current at that moment, so it has to run again for another language's messages.
 * showError takes the caption from the language tables and the text from the index.
 */
#include <algorithm>

#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/text.h"

namespace korva::lang {

namespace {

// This array and the two after it are indexed by the effective language and must follow the order
// of LanguageCode.
constexpr std::u16string_view kMessageFiles[] = {u"KORVAmonErr-dt.err", u"KORVAmonErr-engl.err", u"KORVAmonErr-fr.err",
                                                 u"KORVAmonErr-it.err", u"KORVAmonErr-ru.err"};
constexpr std::u16string_view kHistoryFiles[] = {u"KORVAmonHist-dt.txt", u"KORVAmonHist-engl.txt", u"KORVAmonHist-fr.txt",
                                                 u"KORVAmonHist-engl.txt", u"KORVAmonHist-ru.txt"};
constexpr std::u16string_view kHelpDirectories[] = {u"de", u"en", u"fr", u"it", u"ru"};

// A message read is limited to 1999 bytes: 999 whole characters.
constexpr std::size_t kReadUnits = 1999 / 2;
constexpr std::size_t kMessageUnits = 1000;

}  // namespace

std::u16string_view messageFileName(int language) { return kMessageFiles[effectiveLanguage(language)]; }
std::u16string_view historyFileName(int language) { return kHistoryFiles[effectiveLanguage(language)]; }
std::u16string_view helpDirectory(int language) { return kHelpDirectories[effectiveLanguage(language)]; }

void MessageFile::clear() {
  loaded_ = false;
  file_.clear();
  keys_.clear();
}

// Empty input still counts as loaded, but leaves no keys, so text() is empty for every number.
void MessageFile::assign(std::span<const std::uint8_t> bytes) {
  clear();
  file_ = fromUtf16Le(bytes);
  loaded_ = true;

  // Key k is searched line by line from where key k-1 was found, so the keys must come in
  // increasing order.
  const std::u16string_view all(file_.data(), file_.size());
  std::size_t at = 0;
  for (int k = 1; k <= kHighest + 1 && at < all.size(); ++k) {
    const std::u16string key = format(u"#%d#", k);
    bool found = false;
    std::size_t line = at;
    while (at < all.size() && !found) {
      line = at;
      std::size_t lf = all.find(u'\n', at);
      at = (lf == std::u16string_view::npos) ? all.size() : lf + 1;
      // The key may stand anywhere in the line. Its leading "#" keeps "#2#" from matching in
      // "#12#".
      found = all.substr(line, at - line).find(key) != std::u16string_view::npos;
    }
    // The first missing key ends the index: with keys 1, 2 and 4 only 1 and 2 are kept. The list
    // thus has no gaps, and position k - 1 is always key k.
    if (!found) break;
    keys_.push_back({line, at});
  }
}

bool MessageFile::load(const std::filesystem::path& dataDir, int language) {
  // Done before reading, so a failed load leaves no messages of the previous language.
  clear();
  const auto bytes = readFile(dataDir / std::filesystem::path(messageFileName(language)));
  if (!bytes) return false;
  assign(*bytes);
  return true;
}

std::u16string MessageFile::text(int number) const {
  if (number < 1 || number > kHighest || number > static_cast<int>(keys_.size())) return {};
  const std::size_t begin = keys_[static_cast<std::size_t>(number - 1)].text;
  // A message ends where the next key line starts; the last one at the end of the file.
  std::size_t end = number < static_cast<int>(keys_.size()) ? keys_[static_cast<std::size_t>(number)].line : file_.size();
  if (end - begin <= kReadUnits) return std::u16string(file_.data() + begin, end - begin);

  // Longer than the read limit: keep the lines before the last line end within it, since
  // the line at the limit may be cut.
  std::u16string text(file_.data() + begin, kReadUnits);
  // Finds the last carriage return in the cut text, then the line feed before it, and keeps
  // everything up to that line feed. With fewer than two line ends nothing is left. The check for
  // 0 keeps cr - 1 from wrapping.
  std::size_t cr = text.rfind(u'\r');
  if (cr == std::u16string::npos || cr == 0) return {};
  std::size_t lf = text.rfind(u'\n', cr - 1);
  text.resize(lf == std::u16string::npos ? 0 : lf + 1);
  return text;
}

// The box takes its text and caption from the current-text area, so switchTo must have run before.
void buildMessageIndex(UserInterface& ui, const Language& language, MessageFile& messages,
                       const std::filesystem::path& dataDir, bool commandLineFile) {
  if (messages.load(dataDir, language.code())) return;
  if (!commandLineFile) {
    std::u16string name = (dataDir / std::filesystem::path(messageFileName(language.code()))).u16string();
    if (name.size() > 100) name.resize(100);
    ui.messageBox(format(language.text(Block::MessageTexts, TextFileNotFound), name),
                  language.text(Block::MessageTexts, TextError), MessageButtons::Ok, MessageIcon::Error);
  }
  ui.setCursor(CursorShape::Arrow);
}

void showError(UserInterface& ui, const Language& language, const MessageFile& messages, int number,
               std::u16string_view extra) {
  if (number < 0) return;
  ui.beep();
  const std::u16string_view caption = language.text(Block::MessageTexts, TextError);
  std::u16string text = messages.text(number);
  // Also the way for number 0 and numbers above kHighest, which have no text.
  if (text.empty()) {
    ui.messageBox(format(u"ERROR: %d", number), caption, MessageButtons::Ok, MessageIcon::Error, number);
    return;
  }
  // Message and extra text together hold at most 999 units: after a message of 990, 9 units of the
  // extra text fit. The min keeps the subtraction from going below zero.
  text.append(extra.substr(0, kMessageUnits - 1 - std::min(text.size(), kMessageUnits - 1)));
  ui.messageBox(text, caption, MessageButtons::Ok, MessageIcon::Warning, number);
}

}  // namespace korva::lang
