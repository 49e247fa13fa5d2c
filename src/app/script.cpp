/*
 * Parses journey scripts and runs them against the main frame, the scripted user interface and the
 * host. A text is parsed completely, one step for each line that has words, before its first step
 * runs, so a bad line stops it with nothing done. Answers to dialogs, questions and file choices
 * are only queued, and therefore have to stand before the line that asks for them. After a step
 * the runner looks for new failures in the user interface and stops at the line that brought them.
 * Messages go to the error stream as they arrive.
 */
#include "korva/app/script.h"

#include <charconv>
#include <fstream>
#include <ostream>
#include <sstream>

#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/presentation/graph_interaction.h"
#include "korva/text.h"
#include "korva/user_interface.h"
#include "korva/words.h"

namespace korva::app {

namespace {

using Token = Word;

// Words, double-quoted strings (with \", \\, \t and \n, so a typed text can have several lines)
// and ';'; a '#' outside a string starts a comment.
constexpr WordRules kScriptWords{.singles = ";", .comment = '#', .fullEscapes = true};

// A quoted ";" is ordinary text and does not separate anything.
bool isSeparator(const Token& t) { return !t.quoted && t.text == ";"; }

// The whole token must be a decimal number that fits an int; a quoted number is refused. For "12x"
// the value is already set to 12 when false comes back, so callers must not use it then.
bool toInt(const Token& t, int& value) {
  if (t.quoted || isSeparator(t) || t.text.empty()) return false;
  auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), value);
  return ec == std::errc() && end == t.text.data() + t.text.size();
}

// Only the first text is folded, and only its ASCII letters, so the second must be given in lower
// case.
bool lowerEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Going through u8string tells the path that the bytes are UTF-8, whatever the locale.
std::filesystem::path pathOf(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

// Parses the tokens of one line (no comment, at least one token) into a step.
class LineParser {
 public:
  // Tokens and step are held by reference and must outlive the parser.
  LineParser(const std::vector<Token>& tokens, ScriptStep& step) : t_(tokens), s_(step) {}

  // The first word picks the kind of step, and each branch reads its operands from pos_ on and
  // ends by refusing leftover tokens. On false the step may be half filled, so the caller has to
  // drop it.
  bool parse(std::string& error) {
    const std::string& verb = t_[0].text;
    pos_ = 1;
    if (t_[0].quoted) return bad(error, "a line starts with a keyword");
    if (verb == "on-dialog") return onDialog(error);
    if (verb == "on-question") {
      s_.kind = ScriptStep::Kind::OnQuestion;
      std::string_view a = word();
      if (a == "yes") s_.number = IdYes;
      else if (a == "no") s_.number = IdNo;
      else if (a == "cancel") s_.number = IdCancel;
      else return bad(error, "on-question needs yes, no or cancel");
      return end(error);
    }
    if (verb == "on-file") {
      s_.kind = ScriptStep::Kind::OnFile;
      // Quoting decides the meaning: a bare cancel leaves the path unset, while "cancel" in quotes
      // is a file of that name.
      if (pos_ < t_.size() && t_[pos_].quoted) s_.path = pathOf(t_[pos_++].text);
      else if (word() != "cancel") return bad(error, "on-file needs a quoted path or cancel");
      // Further quoted paths: one answer of a dialog choosing several files.
      while (s_.path && pos_ < t_.size() && t_[pos_].quoted) s_.morePaths.push_back(pathOf(t_[pos_++].text));
      return end(error);
    }
    if (verb == "on-print") {
      s_.kind = ScriptStep::Kind::OnPrint;
      if (pos_ < t_.size() && t_[pos_].quoted) s_.path = pathOf(t_[pos_++].text);
      else if (word() != "cancel") return bad(error, "on-print needs a quoted PDF path or cancel");
      return end(error);
    }
    if (verb == "clipboard-text") {
      s_.kind = ScriptStep::Kind::ClipboardText;
      if (pos_ >= t_.size() || !t_[pos_].quoted) return bad(error, "clipboard-text needs a quoted text");
      s_.text = fromUtf8(t_[pos_++].text);
      return end(error);
    }
    if (verb == "command") {
      s_.kind = ScriptStep::Kind::Command;
      if (!number(s_.number) || s_.number <= 0) return bad(error, "command needs an identifier");
      return end(error);
    }
    if (verb == "key") {
      s_.kind = ScriptStep::Kind::Key;
      // Quoted tokens are allowed here, which is how ';' and '#' can be given as keys; bare, one
      // separates and the other starts a comment.
      auto key = pos_ < t_.size() && !isSeparator(t_[pos_]) ? parseKeyName(t_[pos_++].text) : std::nullopt;
      if (!key) return bad(error, "unknown key name");
      s_.key = *key;
      return end(error);
    }
    if (verb == "mouse") return mouse(error);
    if (verb == "wait") {
      s_.kind = ScriptStep::Kind::Wait;
      if (!number(s_.number) || s_.number < 0) return bad(error, "wait needs milliseconds");
      return end(error);
    }
    if (verb == "screenshot") {
      s_.kind = ScriptStep::Kind::Screenshot;
      // Only a bare frame is the option; in quotes it is the path of the picture. The frame name
      // after it may be written either way.
      if (pos_ < t_.size() && !t_[pos_].quoted && t_[pos_].text == "frame") {
        ++pos_;
        if (pos_ >= t_.size() || isSeparator(t_[pos_])) return bad(error, "screenshot frame needs a frame name");
        s_.frame = fromUtf8(t_[pos_++].text);
      }
      if (pos_ >= t_.size() || !t_[pos_].quoted || t_[pos_].text.empty())
        return bad(error, "screenshot needs a quoted path");
      s_.path = pathOf(t_[pos_++].text);
      return end(error);
    }
    if (verb == "expect-message") {
      s_.kind = ScriptStep::Kind::ExpectMessage;
      if (!number(s_.number)) return bad(error, "expect-message needs a message number");
      return end(error);
    }
    if (verb == "expect-window") {
      s_.kind = ScriptStep::Kind::ExpectWindow;
      // Windows are counted from 1 in scripts; the step takes 1 off before it indexes the
      // workspace.
      if (!number(s_.number) || s_.number < 1 || s_.number > 6) return bad(error, "expect-window needs a window 1..6");
      if (pos_ >= t_.size() || !t_[pos_].quoted) return bad(error, "expect-window needs a quoted text");
      s_.text = fromUtf8(t_[pos_++].text);
      return end(error);
    }
    if (verb == "quit") {
      s_.kind = ScriptStep::Kind::Quit;
      return end(error);
    }
    return bad(error, "unknown keyword '" + verb + "'");
  }

 private:
  bool onDialog(std::string& error) {
    s_.kind = ScriptStep::Kind::OnDialog;
    if (!number(s_.number)) return bad(error, "on-dialog needs a dialog identifier");
    // One round reads one action and the ';' after it. "on-dialog 100 check 5; press 1" gives two
    // actions. A ';' at the very end is accepted because the loop then finds no token left, but
    // two in a row fail as an unknown action.
    while (pos_ < t_.size()) {
      DialogAction a;
      std::string_view verb = word();
      if (verb == "set") a.kind = DialogAction::Kind::Set;
      else if (verb == "check") a.kind = DialogAction::Kind::Check;
      else if (verb == "uncheck") a.kind = DialogAction::Kind::Uncheck;
      else if (verb == "select") a.kind = DialogAction::Kind::Select;
      else if (verb == "press") a.kind = DialogAction::Kind::Press;
      else if (verb == "expect") a.kind = DialogAction::Kind::Expect;
      else return bad(error, "unknown dialog action '" + std::string(verb) + "'");
      if (!number(a.control)) return bad(error, std::string(verb) + " needs a control identifier");
      // The operands depend on the action: set and expect take a quoted text after the control,
      // select takes an index, and check, uncheck and press take the control alone.
      if (a.kind == DialogAction::Kind::Set || a.kind == DialogAction::Kind::Expect) {
        if (pos_ >= t_.size() || !t_[pos_].quoted) return bad(error, std::string(verb) + " needs a quoted text");
        a.text = fromUtf8(t_[pos_++].text);
      } else if (a.kind == DialogAction::Kind::Select && !number(a.index)) {
        return bad(error, "select needs an index");
      }
      s_.actions.push_back(std::move(a));
      if (pos_ < t_.size()) {
        if (!isSeparator(t_[pos_])) return bad(error, "dialog actions are separated by ';'");
        ++pos_;
      }
    }
    if (s_.actions.empty()) return bad(error, "on-dialog needs at least one action");
    return true;
  }

  bool mouse(std::string& error) {
    s_.kind = ScriptStep::Kind::Mouse;
    std::string_view action = word();
    if (action == "down") s_.mouse.action = MouseAction::Down;
    else if (action == "up") s_.mouse.action = MouseAction::Up;
    else if (action == "move") s_.mouse.action = MouseAction::Move;
    else return bad(error, "mouse needs down, up or move");
    if (!number(s_.mouse.position.x) || !number(s_.mouse.position.y))
      return bad(error, "mouse needs X and Y");
    // Down and up mean the left button unless one is named. A move has no button by default, so a
    // drag must name it, as in "mouse move 40 50 left".
    s_.mouse.button = s_.mouse.action == MouseAction::Move ? MouseButton::None : MouseButton::Left;
    if (pos_ < t_.size() && !isSeparator(t_[pos_])) {
      std::string_view button = word();
      if (button == "left") s_.mouse.button = MouseButton::Left;
      else if (button == "right") s_.mouse.button = MouseButton::Right;
      else return bad(error, "mouse button is left or right");
    }
    return end(error);
  }

  // Returns the next bare word, or an empty view without moving on when there is none, so that
  // callers fall into their error branch. The view points into the token list.
  std::string_view word() {
    if (pos_ >= t_.size() || t_[pos_].quoted || isSeparator(t_[pos_])) return {};
    return t_[pos_++].text;
  }
  // The position moves on only when the token is a number, so a failed read leaves the token in
  // place.
  bool number(int& value) { return pos_ < t_.size() && toInt(t_[pos_], value) && (++pos_, true); }
  // A step is complete only when every token of its line was used; otherwise the first leftover is
  // named in the error.
  bool end(std::string& error) { return pos_ == t_.size() || bad(error, "unexpected '" + t_[pos_].text + "'"); }
  // The result is false in every case, so a caller can set the error and leave in one return
  // statement.
  static bool bad(std::string& error, std::string what) {
    error = std::move(what);
    return false;
  }

  const std::vector<Token>& t_;
  ScriptStep& s_;
  std::size_t pos_ = 1;
};

}  // namespace

// Takes modifiers off the front one by one, then tries the named keys, the function keys and last
// a single character. The order matters: a name from the table must be found before the text is
// judged by its length.
std::optional<KeyEvent> parseKeyName(std::string_view name) {
  KeyEvent e;
  for (;;) {
    std::size_t plus = name.find('+');
    // A plus sign at the start or end is not a modifier joint. "shift++" loses "shift+" and leaves
    // "+", which then becomes the character itself.
    if (plus == std::string_view::npos || plus == 0 || plus + 1 == name.size()) break;
    std::string_view modifier = name.substr(0, plus);
    if (lowerEquals(modifier, "shift")) e.shift = true;
    else if (lowerEquals(modifier, "ctrl") || lowerEquals(modifier, "control")) e.control = true;
    else return std::nullopt;
    name.remove_prefix(plus + 1);
  }
  static constexpr std::pair<std::string_view, Key> names[] = {
      {"escape", Key::Escape}, {"esc", Key::Escape},       {"return", Key::Return},   {"enter", Key::Return},
      {"tab", Key::Tab},       {"backspace", Key::Backspace}, {"delete", Key::Delete}, {"del", Key::Delete},
      {"insert", Key::Insert}, {"ins", Key::Insert},       {"left", Key::Left},       {"right", Key::Right},
      {"up", Key::Up},         {"down", Key::Down},        {"pageup", Key::PageUp},   {"pgup", Key::PageUp},
      {"pagedown", Key::PageDown}, {"pgdn", Key::PageDown}, {"home", Key::Home},     {"end", Key::End},
      {"space", Key::Space},
  };
  for (const auto& [text, key] : names)
    if (lowerEquals(name, text)) {
      e.key = key;
      return e;
    }
  // A lone "f" is too short for a function key and goes on to the character case.
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc() && end == name.data() + name.size() && n >= 1 && n <= 12) {
      // This relies on F1 to F12 having consecutive values in Key: "F5" gives F1 + 4.
      e.key = static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
      return e;
    }
  }
  std::u16string character = fromUtf8(name);
  // Exactly one UTF-16 unit is accepted, so a character that needs a surrogate pair is refused.
  // Letter case is kept and does not set shift: "A" gives the character A with shift false.
  if (character.size() == 1 && !name.empty()) {
    e.key = Key::Character;
    e.character = character[0];
    return e;
  }
  return std::nullopt;
}

// Stops at the first bad line and names its number in the error. Steps of earlier lines are then
// still in the script, so it must not be run after false.
bool parseScript(std::string_view text, Script& script, std::string& error) {
  script.steps.clear();
  int lineNumber = 0;
  std::size_t start = 0;
  // The start may equal the size: an empty text, or one ending in a line feed, still has a last
  // empty line, which yields no step.
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    // Blank and comment lines are counted too, so reported numbers match the script as an editor
    // shows it.
    ++lineNumber;
    std::vector<Token> tokens;
    std::string what;
    if (auto bad = splitWords(line, kScriptWords, tokens)) {
      error = "line " + std::to_string(lineNumber) + ": " + *bad;
      return false;
    }
    if (!tokens.empty()) {
      ScriptStep step;
      step.line = lineNumber;
      if (!LineParser(tokens, step).parse(what)) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
      }
      script.steps.push_back(std::move(step));
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return true;
}

ScriptRunner::ScriptRunner(MainFrame& frame, ScriptedUserInterface& ui, ScriptHost& host, std::ostream& err)
    : frame_(frame), ui_(ui), host_(host), err_(err) {
  // Failures and help pages from before the journey are marked as seen, so that they are not
  // charged to its first line.
  failuresSeen_ = ui_.failures.size();
  helpSeen_ = ui_.helpContexts.size();
  ui_.onMessage = [this](const ScriptedUserInterface::Message& m) {
    // Trailing white space and carriage returns are dropped for the output only; the stored
    // message is unchanged.
    std::u16string text = trimRight(m.text);
    std::erase(text, u'\r');
    err_ << "message " << m.number << ": " << toUtf8(text) << '\n';
  };
  // Messages of the start-up (a file named on the command line, damaged settings) came
  // before the journey: they are reported and count for expect-message like any other.
  for (const auto& m : ui_.messages) ui_.onMessage(m);
}

// The callback holds a pointer to this runner. Left in place, the next message would call into a
// destroyed object.
ScriptRunner::~ScriptRunner() { ui_.onMessage = nullptr; }

// Runs the steps in order until one fails, a quit is reached or the frame closes; the last two
// count as success. Steps after that point are not run.
int ScriptRunner::run(const Script& script) {
  for (const auto& s : script.steps) {
    if (s.kind == ScriptStep::Kind::Quit) break;
    if (!step(s)) return Failed;
    // A help page leaves no window a journey can look at: it is named on the error output.
    for (; helpSeen_ < ui_.helpContexts.size(); ++helpSeen_) err_ << "help " << ui_.helpContexts[helpSeen_] << '\n';
    // Whatever the user interface could not answer (a dialog, question or file choice
    // without a queued answer) fails the journey at the line that caused it.
    if (ui_.failures.size() > failuresSeen_) {
      for (std::size_t i = failuresSeen_; i < ui_.failures.size(); ++i)
        err_ << "script line " << s.line << ": " << toUtf8(ui_.failures[i]) << '\n';
      // Moved on before leaving, so a second run on the same runner does not report these failures
      // again.
      failuresSeen_ = ui_.failures.size();
      return Failed;
    }
    if (frame_.closed()) break;  // "E&xit" ends the journey with the program
  }
  return Done;
}

// A text that cannot be parsed gives Unreadable, which keeps it apart from a journey that ran and
// Failed.
int ScriptRunner::runText(std::string_view text) {
  Script script;
  std::string error;
  if (!parseScript(text, script, error)) {
    err_ << "script " << error << '\n';
    return Unreadable;
  }
  return run(script);
}

int ScriptRunner::runFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err_ << "script " << path.string() << ": cannot be read\n";
    return Unreadable;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return runText(text.str());
}

// Returns false so that a step can report its reason and fail in one statement.
bool ScriptRunner::fail(const ScriptStep& s, const std::string& what) {
  err_ << "script line " << s.line << ": " << what << '\n';
  return false;
}

bool ScriptRunner::step(const ScriptStep& s) {
  switch (s.kind) {
    case ScriptStep::Kind::OnDialog: ui_.queueDialog(s.number, s.actions); return true;
    case ScriptStep::Kind::OnQuestion: ui_.queueAnswer(s.number); return true;
    case ScriptStep::Kind::OnFile:
      if (s.morePaths.empty()) {
        ui_.queueFile(s.path);
      } else {
        // The first path is present whenever there are further ones, because the parser collects
        // those only after a quoted first path.
        std::vector<std::filesystem::path> paths{*s.path};
        paths.insert(paths.end(), s.morePaths.begin(), s.morePaths.end());
        ui_.queueFiles(std::move(paths));
      }
      return true;
    case ScriptStep::Kind::OnPrint: ui_.queuePrint(s.path); return true;
    case ScriptStep::Kind::ClipboardText: host_.setClipboardText(s.text); return true;
    case ScriptStep::Kind::Command:
      // A window the core opened over the main window takes its own menu and toolbar commands.
      if (host_.windowCommand(s.number)) return true;
      // The conversion to unsigned loses nothing, since the parser refuses identifiers below 1.
      if (!frame_.onCommand(static_cast<std::uint32_t>(s.number)))
        return fail(s, "command " + std::to_string(s.number) + " is disabled");
      // A command may have closed the frame, and then there is nothing left to refresh.
      if (!frame_.closed()) host_.refresh();
      return true;
    case ScriptStep::Kind::Key: host_.deliverKey(s.key); return true;
    case ScriptStep::Kind::Mouse: host_.deliverMouse(s.mouse); return true;
    case ScriptStep::Kind::Wait: host_.wait(s.number); return true;
    case ScriptStep::Kind::Screenshot:
      if (!host_.screenshot(s.frame, *s.path)) return fail(s, "screenshot " + s.path->string() + " cannot be written");
      return true;
    case ScriptStep::Kind::ExpectMessage:
      // The search starts behind the last message matched, so expectations must follow the order
      // of the messages. With 5, 7, 5 shown, expecting 7 passes over the first 5, and a following
      // 5 matches the third message. A failed search leaves the position alone.
      for (std::size_t i = messagesChecked_; i < ui_.messages.size(); ++i)
        if (ui_.messages[i].number == s.number) {
          messagesChecked_ = i + 1;
          return true;
        }
      return fail(s, "message " + std::to_string(s.number) + " was not shown");
    case ScriptStep::Kind::ExpectWindow: {
      const auto& w = frame_.context().workspace.windows[static_cast<std::size_t>(s.number - 1)];
      const std::u16string summary = presentation::windowSummary(w);
      // Any part of the summary will do, but upper and lower case must agree.
      if (summary.find(s.text) != std::u16string::npos) return true;
      return fail(s, "window " + std::to_string(s.number) + " does not show \"" + toUtf8(s.text) + "\": " +
                         toUtf8(summary));
    }
    case ScriptStep::Kind::Quit: return true;
  }
  return true;
}

}  // namespace korva::app
