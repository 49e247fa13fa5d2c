// The UserInterface of the running program: message boxes, cursors, dialogs built from their
// templates, the standard file dialogs and the help window.
#pragma once

#include <filesystem>

#include <QCursor>
#include <QElapsedTimer>
#include <QPointer>
#include <QPrinter>
#include <QTextBrowser>
#include <memory>

#include "korva/user_interface.h"

class QWidget;

namespace korva::gui {

QCursor cursorFor(CursorShape shape);

// <dataDir>/help/<de|en|fr|it|ru>/index.html for the contents (context 0), <N>.html for a context.
std::filesystem::path helpPage(const std::filesystem::path& dataDir, int language, int context);

class QtUserInterface final : public UserInterface {
 public:
  explicit QtUserInterface(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
  ~QtUserInterface() override;

  int messageBox(std::u16string_view text, std::u16string_view caption, MessageButtons buttons, MessageIcon icon,
                 int number = 0) override;
  void beep() override;
  void setCursor(CursorShape shape) override;
  int runDialog(const DialogTemplate& templ, DialogProcedure& procedure) override;
  std::optional<std::filesystem::path> chooseFile(const FileRequest& request) override;
  std::vector<std::filesystem::path> chooseFiles(const FileRequest& request) override;
  void showHelp(int language, int context) override;
  // Repaints and the window system's exposures run; user input waits, timers fire at their
  // next turn and posted commands are posted anew, so no command runs inside a dialogue.
  void keepPainting() override;
  // The system's print dialog (its printers, and a PDF file); the kept setup is offered again.
  std::unique_ptr<PrintDocument> startPrint(PrintSetup setup, std::u16string_view jobName) override;
  bool setClipboardImage(const Image& image) override;
  std::optional<std::u16string> clipboardText() override;

  // The help window once it was opened (for tests).
  QTextBrowser* helpWindow() const { return help_; }

 private:
  // The window a dialog opens over: the active one, never the help window.
  QWidget* dialogParent() const;

  std::filesystem::path dataDir_;
  QPointer<QTextBrowser> help_;
  std::unique_ptr<QPrinter> keptPrinter_;
  bool overridden_ = false;
  bool painting_ = false;
  QElapsedTimer sincePaint_;
};

}  // namespace korva::gui
