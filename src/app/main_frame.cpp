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
  View* workspace() const { return frame_.ctx_.frameHooks.workspaceView; }
  MainFrame& frame_;
};

MainFrame::MainFrame(AppContext& ctx, WindowHost& host)
    : ctx_(ctx), host_(host), clientView_(std::make_unique<ClientView>(*this)) {
  ctx_.frameHooks.clientHost = &host_;
  registerSubsystemCommands(ctx_, handlers_);
  ctx_.frameHooks.updateTitle = [this] { updateTitle(); };
  ctx_.frameHooks.deviceChanged = [this](DeviceEvent event) { onDeviceChange(event); };
  menu_ = lang::buildMenu(lang::mainMenuTable(ctx_.language.effective()));
  ctx_.frameHooks.mainMenu = &menu_;
}

MainFrame::~MainFrame() {
  ctx_.frameHooks.updateTitle = nullptr;
  ctx_.frameHooks.deviceChanged = nullptr;
  ctx_.frameHooks.mainMenu = nullptr;
}

int MainFrame::create(std::span<const std::string> arguments) {
  FrameHooks& h = ctx_.frameHooks;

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

  if (h.readStartupSettings) h.readStartupSettings();
  // The layout of the last run, kept in the start record.
  if (h.setLayout) h.setLayout(ctx_.settings.start.layout);
  if (h.resetUndo) h.resetUndo();
  takeStartFile(arguments);
  if (h.registerUsbArrival) h.registerUsbArrival();

  if (startFile_.kind == StartFile::Kind::None) {
    savedLayout_ = state().workspace.layout;
    if (h.setLayout) h.setLayout(1);
    if (h.setStartCountdown) h.setStartCountdown(kStartTicks);
    host_.setTimer(kStartTimer, kStartTimerPeriodMs);
  }

  ctx_.language.switchTo(ctx_.settings.options.language, &menu_, ctx_.log);
  updateTitle();
  return 0;
}

void MainFrame::takeStartFile(std::span<const std::string> arguments) {
  FrameHooks& h = ctx_.frameHooks;
  startFile_ = parseCommandLine(arguments);
  if (startFile_.kind == StartFile::Kind::None) return;
  if (h.setStartCountdown) h.setStartCountdown(0);
  // The file opens with the messages and texts of the configured language.
  ctx_.language.switchTo(ctx_.settings.options.language, &menu_, ctx_.log);
  buildMessageIndex();
  if (startFile_.kind == StartFile::Kind::Archive) {
    if (h.openArchive) h.openArchive(startFile_.name);
  } else if (h.showMeasurementFile) {
    h.showMeasurementFile(startFile_.name);
  }
}

void MainFrame::buildMessageIndex() {
  lang::buildMessageIndex(ctx_.ui, ctx_.language, ctx_.messages, ctx_.dataDir,
                          startFile_.kind != StartFile::Kind::None);
  messageIndexBuilt_ = true;
}

int MainFrame::startCountdown() const {
  const FrameHooks& h = ctx_.frameHooks;
  return h.startCountdown ? h.startCountdown() : 0;
}

void MainFrame::onStartTimer() {
  FrameHooks& h = ctx_.frameHooks;
  int ticks = startCountdown();
  if (ticks > 0) {
    --ticks;
    if (ticks == 18) {
      buildMessageIndex();
      ticks = std::min(ticks, 6);
    }
    if (h.setStartCountdown) h.setStartCountdown(ticks);
  }
  if (ticks > 0) return;
  // A click shortens the countdown past tick 18; the messages must still be readable.
  if (!messageIndexBuilt_) buildMessageIndex();
  if (h.setLayout) h.setLayout(savedLayout_);
  host_.killTimer(kStartTimer);
  host_.invalidate();
}

FrameState MainFrame::state() const {
  const FrameHooks& h = ctx_.frameHooks;
  FrameState s;
  if (h.connection) s.connection = h.connection();
  if (h.busy) s.busy = h.busy();
  if (h.workspace) s.workspace = h.workspace();
  if (s.workspace.activeKind == 'G' && h.activeGraph) s.graph = h.activeGraph();
  if (h.undoSteps) s.undoSteps = h.undoSteps();
  return s;
}

bool MainFrame::enabled(std::uint32_t command) const {
  command = menuCommandFor(command);
  const CommandInfo* info = findCommand(command);
  if (!info) return false;
  if (info->owner == CommandOwner::Subsystem && !handlers_.has(command)) return false;
  // "&New" empties the workspace's windows: nothing to do without the workspace.
  if (command == CmdNew && !ctx_.frameHooks.clearWindows) return false;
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
  const CommandInfo& info = *findCommand(command);
  FrameHooks& h = ctx_.frameHooks;

  if (h.endChangeSizeMode) h.endChangeSizeMode();
  if (!info.ownerLogs && !info.logText.empty()) ctx_.log.log(info.logText);
  if ((command == CmdConnect || command == CmdDisconnect) && h.busy && h.busy()) return true;

  switch (info.owner) {
    case CommandOwner::Frame: runFrameCommand(command); break;
    case CommandOwner::Help: ctx_.ui.showHelp(ctx_.language.effective(), info.helpContext); break;
    case CommandOwner::Subsystem: handlers_.run(command); break;
  }
  if (command == CmdConfiguration || command == CmdLanguage) updateTitle();
  return true;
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
  FrameHooks& h = ctx_.frameHooks;
  if (h.clearUsbEndpoint) {
    std::uint8_t first = 0;
    int result = h.clearUsbEndpoint(first);
    ctx_.log.log(format(u"data in EP5 IN:%d (0x%x) ", result, first));
  }
  if (h.takeUndoSnapshot) h.takeUndoSnapshot(CmdDelete);
  h.clearWindows();
  if (h.endChangeSizeMode) h.endChangeSizeMode();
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

void MainFrame::onDeviceChange(DeviceEvent event) {
  FrameHooks& h = ctx_.frameHooks;
  ctx_.log.log(u"MSG: DBT device ");
  if (h.endChangeSizeMode) h.endChangeSizeMode();
  if (event == DeviceEvent::Other) return;
  if (state().connection.linkInterface != instrument::LinkInterface::Usb) return;
  if (h.usbAutoConnectDisabled && h.usbAutoConnectDisabled()) return;
  if (h.closeLink) h.closeLink();
  host_.setTitle(kProductName);
  if (h.connectInstrument) h.connectInstrument(true);
}

void MainFrame::updateTitle() {
  const FrameHooks& h = ctx_.frameHooks;
  host_.setTitle(h.titleText ? h.titleText() : std::u16string(kProductName));
}

void MainFrame::close() {
  if (closed_) return;
  closed_ = true;
  FrameHooks& h = ctx_.frameHooks;
  host_.killTimer(kStartTimer);
  // Closed while the start picture shows: the start record keeps the user's layout, not
  // the one-window layout of the picture.
  if (startCountdown() > 0) {
    if (h.setStartCountdown) h.setStartCountdown(0);
    if (h.setLayout) h.setLayout(savedLayout_);
  }
  // The link goes first: a connected instrument is released before anything is written.
  if (h.closeLink) h.closeLink();
  if (h.freeBuffers) h.freeBuffers();
  if (h.deleteUndoFiles) h.deleteUndoFiles();
  if (h.writeStartRecord) h.writeStartRecord();  // a failed write is skipped: the program still closes
  host_.close();
  ctx_.log.log(u"KORVAmon Exit");
}

}  // namespace korva::app
