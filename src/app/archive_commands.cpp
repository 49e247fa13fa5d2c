/*
 * Connects the archive commands and the undo functions of the application to one shared object.
 * That object keeps the file choice settings and the undo ring, and builds a fresh command
 * environment for each save or open. The registered lambdas hold it by shared pointer, so it lives
 * as long as one of them does.
 */
#include "korva/app/archive_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/file_commands.h"
#include "korva/presentation/archive_commands.h"
#include "korva/presentation/undo_ring.h"
#include "korva/text.h"

namespace korva::app {
namespace {

struct ArchiveShell {
  explicit ArchiveShell(AppContext& ctx)
      : ctx(ctx), files(fileChoiceEnv(ctx)), ring(std::make_shared<presentation::UndoRing>(ctx.temp.path(), ctx.log)) {}

  presentation::ArchiveCommandEnv env() {
    // The stored choice settings are brought up to date from ctx before they are handed on.
    applyFileChoiceSettings(ctx, files);
    presentation::ArchiveCommandEnv e{ctx.workspace, files, ctx.ui, ctx.language, ctx.messages, ctx.log, ctx.clock, {}};
    AppContext& c = ctx;
    e.showGraph = [&c](const std::filesystem::path& file) {
      // The provider is tested when the graph is to be shown, so it may be set after env() has
      // run.
      if (c.providers.graph.showArchiveMeasurement) c.providers.graph.showArchiveMeasurement(file);
    };
    return e;
  }

  void undo() {
    // A result of 0 is success; other codes are shown to the user as a message.
    if (const int rc = ring->undo(ctx.workspace); rc != 0) lang::showError(ctx.ui, ctx.language, ctx.messages, rc);
  }

  void save() {
    ctx.log.log(u"CMD: Save presenation (*.KRW) ");
    presentation::ArchiveCommandEnv e = env();
    presentation::saveArchive(e);
    keepStandardDirectories(ctx);
  }

  void open(const std::optional<std::filesystem::path>& startName) {
    presentation::ArchiveCommandEnv e = env();
    presentation::openArchive(e, startName);
    keepStandardDirectories(ctx);
  }

  AppContext& ctx;
  series::FileChoiceEnv files;
  std::shared_ptr<presentation::UndoRing> ring;
};

}  // namespace

void registerArchiveCommands(AppContext& ctx, CommandHandlers& handlers) {
  auto shell = std::make_shared<ArchiveShell>(ctx);
  // The workspace shares this ring, so steps recorded through workspace.undo, as showInformation
  // does, are the ones CmdUndo takes back.
  ctx.workspace.undo = shell->ring;
  handlers.set(CmdUndo, [shell] { shell->undo(); });
  handlers.set(CmdSaveArchive, [shell] { shell->save(); });
  handlers.set(CmdOpen, [shell] { shell->open(std::nullopt); });
  UndoProvider& p = ctx.providers.undo;
  p.steps = [shell] { return shell->ring->steps(); };
  // reset and deleteFiles make the same call and differ in the flag alone.
  p.reset = [shell] { shell->ring->reset(false); };
  p.deleteFiles = [shell] { shell->ring->reset(true); };
  p.takeSnapshot = [shell](std::uint32_t command) {
    shell->ring->recordCommand(shell->ctx.workspace, static_cast<int>(command));
  };
  p.openArchive = [shell](const std::u16string& name) { shell->open(std::filesystem::path(toUtf8(name))); };
}

}  // namespace korva::app
