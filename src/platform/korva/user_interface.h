// What the core asks of the person in front of the screen. The Qt shell implements it
// with real widgets; ScriptedUserInterface answers from queued script lines.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "korva/canvas.h"
#include "korva/dialog.h"

namespace korva {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class CursorShape {
  Arrow, Wait, Link /* busy with the instrument link */, Cross, SizeWE, SizeNS, SizeAll, Hand,
  Hidden, Text, MoveX,
  // Scrolling a graph: the direction the axes move.
  ScrollN, ScrollNE, ScrollE, ScrollSE, ScrollS, ScrollSW, ScrollW, ScrollNW,
};

struct FileFilter {
  std::u16string label;                  // "Measurement files (*.MWF)"
  std::vector<std::u16string> patterns;  // "*.MWF", "*.mwf"
};

struct FileRequest {
  bool save = false;
  std::u16string title;
  std::filesystem::path directory;
  std::u16string fileName;  // proposed name
  std::vector<FileFilter> filters;
  std::u16string defaultSuffix;  // "MWF"
};

// One print job on the printer the print setup chose: pages drawn through a Canvas in the
// printer's units.
class PrintDocument {
 public:
  virtual ~PrintDocument() = default;
  // Ends the page before (if any) and starts a new one; nullptr when the printer refuses it.
  virtual Canvas* newPage() = 0;
  // Ends the last page and the job; false when the output could not be completed.
  virtual bool finish() = 0;
};

// Kept: the one print setup of the program's run, offering the printer, paper and
// orientation chosen last; Fresh: a new setup each time.
enum class PrintSetup { Kept, Fresh };

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Returns IdOk, IdCancel, IdYes, IdNo, IdRetry. `number` is the message number when the
  // text comes from the message files (0 otherwise).
  virtual int messageBox(std::u16string_view text, std::u16string_view caption, MessageButtons buttons,
                         MessageIcon icon, int number = 0) = 0;
  virtual void beep() = 0;
  virtual void setCursor(CursorShape shape) = 0;
  // Runs the dialog modally; returns the result the procedure ended it with.
  virtual int runDialog(const DialogTemplate& templ, DialogProcedure& procedure) = 0;
  // The standard open and save dialogs; nullopt when cancelled.
  virtual std::optional<std::filesystem::path> chooseFile(const FileRequest& request) = 0;
  // The open dialog letting several files be chosen; empty when cancelled. A shell without
  // multiple selection offers one file.
  virtual std::vector<std::filesystem::path> chooseFiles(const FileRequest& request) {
    auto one = chooseFile(request);
    return one ? std::vector<std::filesystem::path>{*one} : std::vector<std::filesystem::path>{};
  }
  // The help window of `language` (0..4) at a context number (0: contents).
  virtual void showHelp(int language, int context) = 0;
  // Called between the waits of a dialogue with the instrument that the user started: the
  // shell repaints what needs it. It must not take user input or run commands.
  virtual void keepPainting() {}

  // A replayed journey answers every file choice, also those of the program's own file
  // dialogs: they ask here first. Outer nullopt: nothing replayed, show the dialog;
  // inner nullopt: the replayed answer is "cancel".
  virtual std::optional<std::optional<std::filesystem::path>> replayedFileChoice() { return std::nullopt; }

  // The print setup dialog, then the job on the chosen printer; nullptr when the setup was
  // cancelled or the printer cannot be opened (a shell without printing has none).
  virtual std::unique_ptr<PrintDocument> startPrint(PrintSetup /*setup*/, std::u16string_view /*jobName*/) {
    return nullptr;
  }
  // False when the clipboard cannot take the picture.
  virtual bool setClipboardImage(const Image& /*image*/) { return false; }
  // The clipboard's text; nullopt when it holds none.
  virtual std::optional<std::u16string> clipboardText() { return std::nullopt; }
};

// Answers from queues filled by tests or by a `--script` file, and records what was shown.
// Anything the queues do not answer is a failure, named in `failures`.
class ScriptedUserInterface : public UserInterface {
 public:
  struct Message {
    int number = 0;
    std::u16string text;
    std::u16string caption;
    MessageButtons buttons = MessageButtons::Ok;
    int answer = IdOk;
  };

  void queueDialog(int dialogId, std::vector<DialogAction> actions);
  void queueAnswer(int answer);  // IdYes, IdNo, IdCancel, IdOk
  void queueFile(std::optional<std::filesystem::path> path);
  // One answer of a multiple choice; empty: cancel.
  void queueFiles(std::vector<std::filesystem::path> paths);
  // The answer of the next print setup: print into this PDF file, or (nullopt) cancel.
  void queuePrint(std::optional<std::filesystem::path> pdf);

  // Makes the document of a print into a file; without it a queued print fails. The shell
  // gives it the PDF writer, tests a recording.
  std::function<std::unique_ptr<PrintDocument>(const std::filesystem::path&, std::u16string_view jobName)>
      printToFile;
  // The machine's clipboard; without one the interface keeps a clipboard of its own.
  UserInterface* clipboard = nullptr;
  std::optional<Image> clipboardImage;
  std::optional<std::u16string> clipboardString;
  std::vector<std::u16string> printJobs;  // the job names, in order

  std::vector<Message> messages;
  std::vector<std::u16string> failures;
  std::vector<int> dialogsRun;
  std::vector<int> helpContexts;
  int beeps = 0;
  CursorShape cursor = CursorShape::Arrow;
  // Called for every message box, as it is shown.
  std::function<void(const Message&)> onMessage;
  // Called for every dialog before its queued actions run (a hook to look at or paint it).
  std::function<void(const DialogTemplate&, ScriptedDialog&)> onDialog;
  // Called whenever the core lets the shell paint during a wait.
  std::function<void()> onKeepPainting;

  bool hasMessage(int number) const;
  bool pendingDialog(int dialogId) const;

  int messageBox(std::u16string_view text, std::u16string_view caption, MessageButtons buttons, MessageIcon icon,
                 int number = 0) override;
  void beep() override { ++beeps; }
  void setCursor(CursorShape shape) override { cursor = shape; }
  void keepPainting() override {
    if (onKeepPainting) onKeepPainting();
  }
  int runDialog(const DialogTemplate& templ, DialogProcedure& procedure) override;
  std::optional<std::filesystem::path> chooseFile(const FileRequest& request) override;
  std::vector<std::filesystem::path> chooseFiles(const FileRequest& request) override;
  void showHelp(int language, int context) override;
  std::optional<std::optional<std::filesystem::path>> replayedFileChoice() override;
  std::unique_ptr<PrintDocument> startPrint(PrintSetup setup, std::u16string_view jobName) override;
  bool setClipboardImage(const Image& image) override;
  std::optional<std::u16string> clipboardText() override;

 private:
  std::map<int, std::deque<std::vector<DialogAction>>> dialogs_;
  std::deque<int> answers_;
  std::deque<std::vector<std::filesystem::path>> files_;  // an empty answer is "cancel"
  std::deque<std::optional<std::filesystem::path>> prints_;
};

}  // namespace korva
