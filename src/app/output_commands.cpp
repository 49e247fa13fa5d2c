/*
 * Connects the print, copy, paste and save commands to the output functions. One shared
 * OutputShell serves all the handlers and remembers the last copy and save choices between calls.
 * Each action builds the services it needs from the application context, calls the output layer,
 * and shows an error where a save returns a nonzero code. Saving branches on the active window:
 * graphs go to a series or text file, statistics to text only.
 */
#include "korva/app/output_commands.h"

#include <ctime>
#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/file_commands.h"
#include "korva/app/instrument_commands.h"
#include "korva/output/clipboard.h"
#include "korva/output/graph_files.h"
#include "korva/output/print.h"
#include "korva/presentation/text_window.h"
#include "korva/presentation/workspace_view.h"

namespace korva::app {

namespace {

constexpr int kQuestionVersion = 12;  // "version " among the question texts
constexpr int kSeriesNameKind = 0;
constexpr int kTextNameKind = 1;
// The print logo's company when the company profile names none.
constexpr std::u16string_view kDefaultCompany = u"KORVAmon";

// Asks for the file format of a graph. It works on the caller's flag by reference: the flag
// presets the button and is changed only on OK, so Cancel keeps the earlier choice.
class SaveGraphProcedure final : public DialogProcedure {
 public:
  explicit SaveGraphProcedure(bool& text) : text_(text) {}
  void onInit(DialogContext& ctx) override {
    ctx.setChecked(text_ ? output::SaveGraphTxtId : output::SaveGraphMwfId, true);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdOk) {
      // Text is whatever is not MWF, so the flag gets a definite value from one button alone.
      text_ = !ctx.isChecked(output::SaveGraphMwfId);
      ctx.end(IdOk);
    } else if (control == IdCancel) {
      ctx.end(IdCancel);
    }
  }

 private:
  bool& text_;
};

// What the commands keep while the program runs.
struct OutputShell {
  explicit OutputShell(AppContext& ctx) : ctx(ctx) {}

  // Built afresh for every print, so a changed language or logo setting applies to the next job.
  // With the logo off, the company is not filled in.
  output::PrintServices printServices() {
    output::PrintServices ps{ctx.ui, ctx.language, ctx.messages, {}};
    ps.page.versionWord = std::u16string(ctx.language.text(lang::Block::QuestionTexts, kQuestionVersion));
    if (ctx.settings.graph.printLogo) {
      std::u16string company = companyName(ctx.dataDir);
      ps.page.company = company.empty() ? std::u16string(kDefaultCompany) : company;
    }
    return ps;
  }

  void print() {
    output::PrintServices ps = printServices();
    output::printPresentation(ctx.workspace, ps);
  }

  void printGroup(presentation::WorkspaceServices& sv) {
    ctx.log.log(u"CMD: Print ");
    output::PrintServices ps = printServices();
    output::printGroupPages(ctx.workspace, sv, ps);
  }

  void copy() {
    output::ClipboardServices cs{ctx.ui, ctx.language, ctx.messages};
    output::copyToClipboard(ctx.workspace, cs, copyAll);
  }

  void paste() {
    output::ClipboardServices cs{ctx.ui, ctx.language, ctx.messages};
    output::pasteText(ctx.workspace, cs);
  }

  // Saves the active window; kinds other than graph and statistics are ignored silently. For a
  // graph it asks for the format, then the name, and writes only if both were confirmed.
  void save() {
    presentation::Workspace& ws = ctx.workspace;
    const presentation::PresentationWindow& w = ws.windows[static_cast<std::size_t>(ws.active)];
    if (w.kind == presentation::WindowKind::Statistics) return saveStatistics(w);
    if (w.kind != presentation::WindowKind::Graph) return;
    // Tested before the dialogs, so the user is not asked for a format and name that could not be
    // used.
    if (!output::savableAsSeries(w.graph)) return error(output::kCodeNotTimeGraph);
    // The procedure writes to the saveText member itself, so the choice steers the steps below and
    // is preset next time.
    SaveGraphProcedure procedure(saveText);
    if (lang::runDialog(ctx.ui, ctx.language, output::saveGraphTemplate(), procedure) != IdOk) return;
    series::FileChoiceEnv env = fileChoiceEnv(ctx);
    // A nonzero result ends the command without a message. The entered name is read from the
    // context only after a zero result.
    if (series::askFileName(env, saveText ? kTextNameKind : kSeriesNameKind) != 0) return;
    const std::filesystem::path path =
        output::graphFilePath(ctx.files.dataDir, ctx.files.enteredName, saveText ? u".TXT" : u".MWF");
    ctx.ui.setCursor(CursorShape::Wait);
    const int rc = saveText ? output::exportGraphText(w.graph, path)
                            : output::saveGraphSeries(w.graph, path, std::time(nullptr));
    // The arrow is restored before the result is examined, so an error message does not appear
    // under the wait cursor.
    ctx.ui.setCursor(CursorShape::Arrow);
    if (rc != 0) error(rc);
    ctx.frame->updateTitle();
  }

  // Statistics have a single format, so the name is asked for at once and the remembered graph
  // format stays as it is.
  void saveStatistics(const presentation::PresentationWindow& w) {
    series::FileChoiceEnv env = fileChoiceEnv(ctx);
    if (series::askFileName(env, kTextNameKind) != 0) return;
    const std::filesystem::path path = output::graphFilePath(ctx.files.dataDir, ctx.files.enteredName, u".TXT");
    if (const int rc = output::exportStatisticsText(presentation::windowText(w), path); rc != 0) error(rc);
  }

  void error(int code) { lang::showError(ctx.ui, ctx.language, ctx.messages, code); }

  AppContext& ctx;
  bool copyAll = true;    // the copy question's last answer
  bool saveText = false;  // the save dialog's last choice: TXT
};

}  // namespace

// Each handler holds a share of the shell, which keeps it alive as long as any of them exists. The
// shell itself only refers to the context, so the context must outlive the handlers.
void registerOutputCommands(AppContext& ctx, CommandHandlers& handlers) {
  auto shell = std::make_shared<OutputShell>(ctx);
  handlers.set(CmdPrint, [shell] { shell->print(); });
  handlers.set(CmdCopy, [shell] { shell->copy(); });
  handlers.set(CmdPaste, [shell] { shell->paste(); });
  handlers.set(CmdSaveWindow, [shell] { shell->save(); });
  // The cast gives null when there is no view or it is of another type, and group printing is then
  // left unconnected. The view must therefore be in place before this function runs.
  if (auto* view = dynamic_cast<presentation::WorkspaceView*>(ctx.providers.workspace.view))
    view->modes.printGroup = [shell](presentation::WorkspaceServices& sv) { shell->printGroup(sv); };
}

}  // namespace korva::app
