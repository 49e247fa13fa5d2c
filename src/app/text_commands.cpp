/*
 * Connects the text, document and picture commands to the presentation functions and sets the
 * renderers for the window kinds they use. The commands pass through run() of one shared shell,
 * which hands them a fresh environment around the same file-choice state.
 */
#include "korva/app/text_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/file_commands.h"
#include "korva/presentation/text_window.h"

namespace korva::app {
namespace {

struct TextShell {
  explicit TextShell(AppContext& ctx) : ctx(ctx), files(fileChoiceEnv(ctx)) {}

  // Runs a command with the settings of the moment and keeps the directories it chose.
  template <typename F>
  void run(F command) {
    applyFileChoiceSettings(ctx, files);
    presentation::TextCommandEnv env{ctx.workspace, files, ctx.ui, ctx.language, ctx.messages, ctx.settings.graph.legend};
    // The result of the command is dropped, so the directories are kept even if it was cancelled
    // or failed.
    command(env);
    keepStandardDirectories(ctx);
  }

  AppContext& ctx;
  series::FileChoiceEnv files;
};

}  // namespace

void registerTextCommands(AppContext& ctx, CommandHandlers& handlers) {
  using namespace presentation;
  auto shell = std::make_shared<TextShell>(ctx);
  ctx.workspace.renderers[WindowKind::Text] = textRenderer();
  // The decoder is passed as a function, not a value, so one put into ctx later can still be
  // found. Bitmap and JPEG windows share this renderer.
  const WindowRenderer pictures = pictureRenderer([&ctx] { return ctx.imageDecoder; });
  ctx.workspace.renderers[WindowKind::Bitmap] = pictures;
  ctx.workspace.renderers[WindowKind::Jpeg] = pictures;
  handlers.set(CmdText, [shell] { shell->run(showText); });
  handlers.set(CmdDocument, [shell] { shell->run(showDocument); });
  handlers.set(CmdPicture, [shell] {
    shell->ctx.log.log(u"CMD: Show picture ");
    shell->run(showPicture);
  });
  handlers.set(CmdDocumentNew, [shell] { shell->run([](TextCommandEnv& e) { return editDocument(e, false); }); });
  handlers.set(CmdDocumentModify, [shell] { shell->run([](TextCommandEnv& e) { return editDocument(e, true); }); });
  takeStartFiles(ctx, "KRD", [shell](const std::filesystem::path& file) {
    // Capturing the path by reference is enough, as run() calls the command before it returns.
    shell->run([&file](TextCommandEnv& e) { return editDocumentFile(e, file); });
  });
}

}  // namespace korva::app
