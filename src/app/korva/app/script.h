// Replayable user journeys: a line-based script run against the real main frame with a
// ScriptedUserInterface answering its dialogs, questions and file choices.
//
//   # comment
//   on-dialog 130 check 1001; set 1015 "32"; press 1
//   on-question yes|no|cancel
//   on-file "/path/x.MWF"  |  on-file "/path/a.MWF" "/path/b.MWF"  |  on-file cancel
//   command 32791
//   key F8  |  key shift+F8  |  key Escape
//   mouse down|up|move X Y [left|right]
//   wait 500
//   screenshot "x.png"  |  screenshot frame NAME "x.png"
//   expect-message 108
//   quit
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/dialog.h"
#include "korva/window_host.h"

namespace korva {
class ScriptedUserInterface;
}

namespace korva::app {

class MainFrame;

// What only the shell can do.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // `frame` empty: the main window. False when the image cannot be written.
  virtual bool screenshot(std::u16string_view frame, const std::filesystem::path& path) = 0;
  virtual void deliverKey(const KeyEvent& key) = 0;      // to the active view
  // A command of the front window the core opened beside the main window (its menu or toolbar);
  // false when no such window is open or the window has no use for it.
  virtual bool windowCommand(int /*command*/) { return false; }
  virtual void deliverMouse(const MouseEvent& mouse) = 0;  // client coordinates of the active view
  virtual void wait(int ms) = 0;  // with the event loop running
  // Puts the text on the machine's clipboard, as another program would.
  virtual void setClipboardText(std::u16string_view text) = 0;
  // The menus, toolbar and status bar after a command changed them, as after a menu click.
  virtual void refresh() = 0;
};

struct ScriptStep {
  enum class Kind { OnDialog, OnQuestion, OnFile, OnPrint, ClipboardText, Command, Key, Mouse, Wait, Screenshot, ExpectMessage, ExpectWindow, Quit };
  Kind kind = Kind::Quit;
  int line = 0;                          // 1-based, for the failure text
  int number = 0;                        // dialog, command, answer (IdYes/IdNo/IdCancel), ms, message
  std::vector<DialogAction> actions;     // OnDialog
  std::optional<std::filesystem::path> path;  // OnFile, OnPrint (nullopt: cancel), Screenshot
  std::vector<std::filesystem::path> morePaths;  // OnFile: the further files of one multiple choice
  std::u16string frame;                  // Screenshot of a named frame
  std::u16string text;                   // ExpectWindow: what the window's summary holds; ClipboardText
  KeyEvent key;
  MouseEvent mouse;
};

struct Script {
  std::vector<ScriptStep> steps;
};

// False with "line N: what is wrong" in `error`.
bool parseScript(std::string_view text, Script& script, std::string& error);
// "F8", "shift+F8", "ctrl+Left", "Escape", "PageDown", "a", ...
std::optional<KeyEvent> parseKeyName(std::string_view name);

class ScriptRunner {
 public:
  enum : int { Done = 0, Failed = 1, Unreadable = 2 };

  // `ui` must be the user interface of the frame's AppContext. Every message shown is written
  // to `err` as "message N: text"; failures are named there too.
  ScriptRunner(MainFrame& frame, ScriptedUserInterface& ui, ScriptHost& host, std::ostream& err);
  ~ScriptRunner();

  // Done when the script ends, quits or closes the frame; Failed at the first failed
  // expectation, disabled command, unanswered dialog, question or file choice, or
  // unwritable screenshot.
  int run(const Script& script);
  // Unreadable when the text does not parse.
  int runText(std::string_view text);
  int runFile(const std::filesystem::path& path);

 private:
  bool step(const ScriptStep& s);
  bool fail(const ScriptStep& s, const std::string& what);

  MainFrame& frame_;
  ScriptedUserInterface& ui_;
  ScriptHost& host_;
  std::ostream& err_;
  std::size_t failuresSeen_ = 0;
  std::size_t helpSeen_ = 0;
  std::size_t messagesChecked_ = 0;
};

}  // namespace korva::app
