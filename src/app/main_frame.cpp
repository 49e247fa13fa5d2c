#include "korva/app/main_frame.h"

#include <algorithm>

#include "korva/app/about_dialog.h"
#include "korva/app/app_context.h"
#include "korva/canvas.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/text.h"

namespace korva::app {

bool debugSwitchOn(std::span<const std::uint8_t> parameterFile) {
  static constexpr std::string_view key = "DEBUG=1";
  auto scanned = parameterFile.first(std::min(parameterFile.size(), kParameterFileScan));
  return std::search(scanned.begin(), scanned.end(), key.begin(), key.end()) != scanned.end();
}

StartFile parseCommandLine(std::span<const std::string> arguments) {
  if (arguments.empty() || arguments.front().empty()) return {};
  std::u16string name = fromUtf8(arguments.front());
  auto has = [&](std::u16string_view part) { return name.find(part) != std::u16string::npos; };
  // The archive test comes first: "x.krw.mwf" is an archive.
  if (has(u".KRW") || has(u".krw")) return {StartFile::Kind::Archive, name};
  if (has(u".MWF") || has(u".mwf")) return {StartFile::Kind::Measurement, name};
  for (std::u16string_view ext : {u".KBF", u".kbf", u".TBF", u".tbf", u".KRD", u".krd"})
    if (name.size() > ext.size() && std::u16string_view(name).substr(name.size() - ext.size()) == ext)
      return {StartFile::Kind::Description, name};
  return {};
}

// The workspace view with the frame's start timer.
class MainFrame::ClientView final : public View {
 public:
  explicit ClientView(MainFrame& frame) : frame_(frame) {}
  void paint(Canvas& canvas, const Rect& area) override {
    if (View* v = workspace()) v->paint(canvas, area);
  }
  void key(const KeyEvent& e) override {
    if (View* v = workspace()) v->key(e);
  }
  void mouse(const MouseEvent& e) override {
    if (View* v = workspace()) v->mouse(e);
  }
  void timer(int timer) override {
    if (timer == kStartTimer) frame_.onStartTimer();
    else if (View* v = workspace()) v->timer(timer);
  }
  void resized(Size size) override {
    if (View* v = workspace()) v->resized(size);
  }
  bool command(int command) override {
    View* v = workspace();
    return v && v->command(command);
  }

 private:
  View* workspace() const { return frame_.ctx_.providers.workspace.view; }
  MainFrame& frame_;
};

MainFrame::MainFrame(AppContext& ctx, WindowHost& host)
    : ctx_(ctx), host_(host), clientView_(std::make_unique<ClientView>(*this)) {
  menu_ = lang::buildMenu(lang::mainMenuTable(ctx_.language.effective()));
  ctx_.frame = this;
  registerSubsystemCommands(ctx_, handlers_);
}

MainFrame::~MainFrame() {
  if (ctx_.frame == this) ctx_.frame = &ctx_.detachedFrame;
}

int MainFrame::create(std::span<const std::string> arguments) {
  FrameProviders& p = ctx_.providers;

  // The debug switch is decided once, here.
  ctx_.log.setEnabled(false);
  // Only the head of a regular file is read: a FIFO or device of that name must not hold
  // up the start.
  if (auto head = readFile(ctx_.configDir / kParameterFileName, kParameterFileScan)) {
    if (debugSwitchOn(*head)) {
      ctx_.log.setEnabled(true);
      ctx_.log.log(format(u"%s version %s (%s) ", kProductName, kVersion, kBuild));
      ctx_.log.log(u"KORVAmon.PAR: DEBUG=1 ");
    }
  }

  // A damaged RS485 configuration must be seen before a save from its dialog overwrites it:
  // at once, in the configured language.
  // So must a start record that was set aside before the one written at exit replaces it.
  const int message = ask(p.settings.readStartup);
  const std::filesystem::path& keptStart = ctx_.settings.startRecordKeptAs;
  if (message != 0 || !keptStart.empty()) {
    ctx_.language.switchTo(ctx_.settings.options.language, &menu_, ctx_.log);
    readMessagesEarly();
  }
  if (message != 0) lang::showError(ctx_.ui, ctx_.language, ctx_.messages, message);
  if (!keptStart.empty())
    lang::showError(ctx_.ui, ctx_.language, ctx_.messages, kStartRecordKeptMessage, u" " + fromUtf8(keptStart.native()));
  // The layout of the last run, kept in the start record.
  ask(p.workspace.setLayout, ctx_.settings.start.layout);
  ask(p.undo.reset);
  takeStartFile(arguments);
  ask(p.instrument.registerUsbArrival);

  if (startFile_.kind == StartFile::Kind::None) {
    savedLayout_ = state().workspace.layout;
    ask(p.workspace.setLayout, 1);
    ask(p.workspace.setStartCountdown, kStartTicks);
    host_.setTimer(kStartTimer, kStartTimerPeriodMs);
  }

  ctx_.language.switchTo(ctx_.settings.options.language, &menu_, ctx_.log);
  updateTitle();
  return 0;
}

void MainFrame::takeStartFile(std::span<const std::string> arguments) {
  FrameProviders& p = ctx_.providers;
  startFile_ = parseCommandLine(arguments);
  if (startFile_.kind == StartFile::Kind::None) return;
  ask(p.workspace.setStartCountdown, 0);
  // The file opens with the messages and texts of the configured language.
  ctx_.language.switchTo(ctx_.settings.options.language, &menu_, ctx_.log);
  buildMessageIndex();
  if (startFile_.kind == StartFile::Kind::Archive) {
    ask(p.undo.openArchive, startFile_.name);
  } else if (startFile_.kind == StartFile::Kind::Description) {
    // Its editor is a dialog over the main window, which does not show yet.
    editStartFile_ = true;
    host_.setTimer(kStartTimer, kStartTimerPeriodMs);
  } else {
    ask(p.graph.showMeasurementFile, startFile_.name);
  }
}

void MainFrame::readMessagesEarly() {
  // Silently: a missing message file is reported where the index is built.
  if (!ctx_.messages.loaded()) ctx_.messages.load(ctx_.dataDir, ctx_.language.code());
}

void MainFrame::buildMessageIndex() {
  lang::buildMessageIndex(ctx_.ui, ctx_.language, ctx_.messages, ctx_.dataDir,
                          startFile_.kind != StartFile::Kind::None);
  messageIndexBuilt_ = true;
}

int MainFrame::startCountdown() const { return ask(ctx_.providers.workspace.startCountdown); }

void MainFrame::onStartTimer() {
  WorkspaceProvider& w = ctx_.providers.workspace;
  if (editStartFile_) {
    editStartFile_ = false;
    host_.killTimer(kStartTimer);
    ask(w.editFile, std::filesystem::path(toUtf8(startFile_.name)));
    return;
  }
  int ticks = startCountdown();
  if (ticks > 0) {
    --ticks;
    if (ticks == 18) {
      buildMessageIndex();
      ticks = std::min(ticks, 6);
    }
    ask(w.setStartCountdown, ticks);
  }
  if (ticks > 0) return;
  // A click shortens the countdown past tick 18; the messages must still be readable.
  if (!messageIndexBuilt_) buildMessageIndex();
  restoreLayoutAfterStart();
  host_.killTimer(kStartTimer);
  host_.invalidate();
}

void MainFrame::restoreLayoutAfterStart() {
  // The picture showed in one window; a layout the user chose meanwhile (F3) is kept.
  const WorkspaceProvider& w = ctx_.providers.workspace;
  if (ask(w.layoutChosenAtStart)) return;
  ask(w.setLayout, savedLayout_);
}

FrameState MainFrame::state() const {
  const FrameProviders& p = ctx_.providers;
  FrameState s;
  s.connection = ask(p.instrument.connection);
  s.busy = ask(p.online.busy);
  s.workspace = ask(p.workspace.state);
  if (s.workspace.activeKind == 'G') s.graph = ask(p.graph.activeGraph);
  s.undoSteps = ask(p.undo.steps);
  return s;
}

bool MainFrame::enabled(std::uint32_t command) const {
  command = menuCommandFor(command);
  const CommandInfo* info = findCommand(command);
  if (!info) return false;
  if (info->owner == CommandOwner::Subsystem && !handlers_.has(command)) return false;
  // "&New" empties the workspace's windows: nothing to do without the workspace.
  if (command == CmdNew && !ctx_.providers.workspace.clearWindows) return false;
  return ruleHolds(info->rule, state());
}

bool MainFrame::checked(std::uint32_t command) const {
  if (command == CmdToolbar) return toolbarVisible_;
  if (command == CmdStatusBar) return statusBarVisible_;
  return false;
}

bool MainFrame::onCommand(std::uint32_t command) {
  command = menuCommandFor(command);
  if (!enabled(command)) return false;
  dispatch(command);
  return true;
}

bool MainFrame::keyCommand(std::uint32_t command) {
  const CommandInfo* info = findCommand(command);
  if (!info || (info->owner == CommandOwner::Subsystem && !handlers_.has(command))) return false;
  dispatch(command);
  return true;
}

void MainFrame::dispatch(std::uint32_t command) {
  const CommandInfo& info = *findCommand(command);
  FrameProviders& p = ctx_.providers;

  ask(p.workspace.endChangeSizeMode);
  // A command during the start picture may show a message before tick 18 reads them.
  readMessagesEarly();
  if (!info.ownerLogs && !info.logText.empty()) ctx_.log.log(info.logText);
  if ((command == CmdConnect || command == CmdDisconnect) && ask(p.online.busy)) return;

  switch (info.owner) {
    case CommandOwner::Frame: runFrameCommand(command); break;
    case CommandOwner::Help: ctx_.ui.showHelp(ctx_.language.effective(), info.helpContext); break;
    case CommandOwner::Subsystem: handlers_.run(command); break;
  }
  if (command == CmdConfiguration || command == CmdLanguage) updateTitle();
}

void MainFrame::runFrameCommand(std::uint32_t command) {
  switch (command) {
    case CmdNew: newPresentation(); break;
    case CmdExit: close(); break;
    case CmdToolbar: toolbarVisible_ = !toolbarVisible_; break;
    case CmdStatusBar: statusBarVisible_ = !statusBarVisible_; break;
    case CmdAbout: showAbout(ctx_); break;
    case CmdHistory: showHistory(ctx_); break;
    default: break;
  }
}

void MainFrame::newPresentation() {
  FrameProviders& p = ctx_.providers;
  if (p.instrument.clearUsbEndpoint) {
    std::uint8_t first = 0;
    int result = p.instrument.clearUsbEndpoint(first);
    ctx_.log.log(format(u"data in EP5 IN:%d (0x%x) ", result, first));
  }
  ask(p.undo.takeSnapshot, CmdDelete);
  p.workspace.clearWindows();
  ask(p.workspace.endChangeSizeMode);
  handlers_.run(CmdLayout);
}

namespace {
// The prompt of the current language; Russian, and commands the table lacks, use the
// program's own texts, which are the Russian ones.
std::u16string promptText(const lang::Language& language, std::uint32_t command) {
  std::u16string text;
  if (language.effective() != lang::Russian && language.lookupPrompt(command, text)) return text;
  for (const auto& record : lang::promptTable(lang::Russian))
    if (record.command == command) return std::u16string(record.text);
  return {};
}
}  // namespace

std::u16string MainFrame::statusPrompt(std::uint32_t command) const {
  std::u16string text = promptText(ctx_.language, command).substr(0, 150);
  return text.substr(0, text.find(u'\n'));
}

std::u16string MainFrame::tooltip(std::uint32_t command) const {
  std::u16string text = promptText(ctx_.language, command);
  std::size_t lf = text.find(u'\n');
  if (lf != std::u16string::npos) text.erase(0, lf + 1);
  return text.substr(0, 80);
}

View& MainFrame::clientView() { return *clientView_; }

void MainFrame::deviceChanged(DeviceEvent event) {
  FrameProviders& p = ctx_.providers;
  ctx_.log.log(u"MSG: DBT device ");
  ask(p.workspace.endChangeSizeMode);
  if (event == DeviceEvent::Other) return;
  if (state().connection.linkInterface != instrument::LinkInterface::Usb) return;
  if (ask(p.settings.usbAutoConnectDisabled)) return;
  // A run records through the open link: another instrument's plug event must not close it
  // (the run's own instrument unplugged ends the run through its stream).
  if (ask(p.online.busy) || ctx_.instrument.onlineActive) return;
  ask(p.instrument.closeLink);
  host_.setTitle(kProductName);
  ask(p.instrument.connect, true);
}

void MainFrame::updateTitle() {
  const InstrumentProvider& in = ctx_.providers.instrument;
  host_.setTitle(in.titleText ? in.titleText() : std::u16string(kProductName));
}

void MainFrame::close() {
  if (closed_) return;
  closed_ = true;
  FrameProviders& p = ctx_.providers;
  host_.killTimer(kStartTimer);
  // Closed while the start picture shows: the start record keeps the user's layout, not
  // the one-window layout of the picture.
  if (startCountdown() > 0) {
    ask(p.workspace.setStartCountdown, 0);
    restoreLayoutAfterStart();
  }
  // The link goes first: a connected instrument is released before anything is written.
  ask(p.instrument.closeLink);
  ask(p.workspace.freeBuffers);
  ask(p.undo.deleteFiles);
  ask(p.settings.writeStartRecord);  // a failed write is skipped: the program still closes
  host_.close();
  ctx_.log.log(u"KORVAmon Exit");
}

}  // namespace korva::app
