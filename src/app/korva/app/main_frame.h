// The main frame's behaviour: start-up, the menu and its command routing, the enable rules,
// toolbar and status bar prompts, the start picture countdown, USB plug events and shutdown.
// The Qt shell shows it; tests drive it headless.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/frame_providers.h"
#include "korva/app/frame_services.h"
#include "korva/menu.h"
#include "korva/window_host.h"
#include "korva/version.h"

namespace korva::app {

struct AppContext;

inline constexpr std::u16string_view kProductName = u"KORVAmon";
inline constexpr std::u16string_view kVersion = kProgramVersion;
inline constexpr std::u16string_view kBuild = u"Build: 7.045";
inline constexpr char kParameterFileName[] = "KORVAmon.par";

// Only this many leading bytes of the parameter file are looked at.
inline constexpr std::size_t kParameterFileScan = 600;
// True when "DEBUG=1" lies within the first 600 bytes.
bool debugSwitchOn(std::span<const std::uint8_t> parameterFile);

// The file named on the command line and what it is taken for.
struct StartFile {
  // Description: a graph or table description or a document, opened in its editor.
  enum class Kind { None, Archive, Measurement, Description };
  Kind kind = Kind::None;
  std::u16string name;
};
// `arguments` are the program's arguments after its own name; the first one is the file.
// ".KRW"/".krw" is tested before ".MWF"/".mwf", anywhere in the name; then a name ending in
// ".KBF", ".TBF" or ".KRD" (or the same in lower case) is a description; other names are ignored.
StartFile parseCommandLine(std::span<const std::string> arguments);

inline constexpr int kStartTimer = 1;
inline constexpr int kStartTimerPeriodMs = 500;
inline constexpr int kStartTicks = 20;

class MainFrame final : public FrameServices {
 public:
  // Becomes ctx.frame and registers every subsystem's commands (which also fill ctx.providers).
  MainFrame(AppContext& ctx, WindowHost& host);
  ~MainFrame();
  MainFrame(const MainFrame&) = delete;
  MainFrame& operator=(const MainFrame&) = delete;

  // Frame creation after the shell made its view, toolbar and status bar: parameter file,
  // settings, undo reset, command line, USB registration, start countdown, menu language
  // and title. Returns 0.
  int create(std::span<const std::string> arguments);

  const Menu& menu() const { return menu_; }
  Menu& menu() { return menu_; }
  FrameState state() const;
  // The enable rule in the current state; a command without an owner is disabled.
  bool enabled(std::uint32_t command) const;
  // Check marks of the View menu.
  bool checked(std::uint32_t command) const;
  // The command routing of the menu, the toolbar and scripts: a disabled command is refused
  // (false). Otherwise the change-size mode ends, the log text is written and the owner acts.
  bool onCommand(std::uint32_t command);
  // The key route: the same without the enable rule, for a command that has an owner.
  bool keyCommand(std::uint32_t command) override;

  // Status bar text (at most 150 units, up to the first line feed) and tooltip (after the
  // first line feed or the whole prompt, at most 80 units). Empty when there is no prompt.
  std::u16string statusPrompt(std::uint32_t command) const;
  std::u16string tooltip(std::uint32_t command) const;
  bool toolbarVisible() const { return toolbarVisible_; }
  bool statusBarVisible() const { return statusBarVisible_; }

  // The view the shell shows in the client area: the workspace view, whose start timer
  // the frame runs.
  View& clientView();
  int startCountdown() const;

  const StartFile& startFile() const { return startFile_; }

  // What the subsystems ask of the frame.
  void updateTitle() override;
  void postCommand(std::uint32_t command) override { host_.postCommand(static_cast<int>(command)); }
  Menu* mainMenu() override { return &menu_; }
  WindowHost& clientHost() override { return host_; }
  void deviceChanged(DeviceEvent event) override;

  // The close message and "E&xit": closes the link, frees the buffers, deletes the undo
  // files, writes the start record and lets the host close. Runs once.
  void close();
  bool closed() const { return closed_; }

  // What script mode checks a journey's windows against.
  const AppContext& context() const { return ctx_; }
  CommandHandlers& handlers() { return handlers_; }
  const CommandHandlers& handlers() const { return handlers_; }

 private:
  class ClientView;
  void onStartTimer();
  void restoreLayoutAfterStart();
  void dispatch(std::uint32_t command);
  void runFrameCommand(std::uint32_t command);
  void newPresentation();
  void buildMessageIndex();
  // The messages before the index is built, for one that must be shown already.
  void readMessagesEarly();
  void takeStartFile(std::span<const std::string> arguments);

  AppContext& ctx_;
  WindowHost& host_;
  CommandHandlers handlers_;
  Menu menu_;
  std::unique_ptr<ClientView> clientView_;
  StartFile startFile_;
  int savedLayout_ = 1;
  bool messageIndexBuilt_ = false;
  // A description named on the command line opens in its editor at the first start tick,
  // once the main window shows.
  bool editStartFile_ = false;
  bool toolbarVisible_ = true;
  bool statusBarVisible_ = true;
  bool closed_ = false;
};

}  // namespace korva::app
