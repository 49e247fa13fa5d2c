#include "korva/app/table_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/file_commands.h"
#include "korva/series/file_selection.h"
#include "korva/tables/statistics.h"
#include "korva/text.h"

namespace korva::app {
namespace {

using namespace korva::presentation;

void setWindowText(PresentationWindow& w, std::u16string_view text, WindowKind kind) {
  w.clear();
  w.graph = GraphWindow{};
  w.notes = {};
  w.primary.reserve(text.size() * 2);
  for (char16_t c : text) {
    w.primary.push_back(static_cast<std::uint8_t>(c & 0xFF));
    w.primary.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  w.kind = kind;
}

struct TableShell {
  explicit TableShell(AppContext& ctx) : ctx(ctx), files(fileChoiceEnv(ctx)) {}

  // The measurement file the user chooses, or nullopt (cancelled or refused with its message).
  std::optional<std::filesystem::path> chooseMeasurement() {
    applyFileChoiceSettings(ctx, files);
    const int rc = files.standardDialogs ? series::selectFileStandard(files, 'M') : series::selectFile(files, 'M');
    if (rc != 0) return std::nullopt;
    keepStandardDirectories(ctx);
    const std::filesystem::path path = ctx.files.dataFilePath;
    const std::u16string name = fromUtf8(path.filename().string());
    if (series::checkFileKind(0, name) != 0) {
      lang::showError(ctx.ui, ctx.language, ctx.messages, 122, name);
      return std::nullopt;
    }
    return path;
  }

  void showStatistics() {
    const auto path = chooseMeasurement();
    if (!path) return;
    tables::StatisticsSelectionProcedure procedure(statistics);
    if (lang::runDialog(ctx.ui, ctx.language, tables::statisticsSelectionTemplate(), procedure) != IdOk) return;
    tables::StatisticsResult result;
    ctx.ui.setCursor(CursorShape::Wait);
    const int rc = tables::computeStatistics(ctx.seriesReader, *path, result);
    ctx.ui.setCursor(CursorShape::Arrow);
    if (rc != 0) {
      lang::showError(ctx.ui, ctx.language, ctx.messages, rc);
      if (rc != tables::StatisticsBadValue) return;
    }
    Workspace& ws = ctx.workspace;
    ws.undo->recordCommand(ws, CmdStatistics, ws.active);
    const std::u16string text =
        tables::statisticsText(result, statistics, ctx.language, fromUtf8(path->filename().string()));
    setWindowText(ws.windows[static_cast<std::size_t>(ws.active)], text, WindowKind::Statistics);
    invalidateWindow(ws, ws.active);
  }

  AppContext& ctx;
  series::FileChoiceEnv files;
  tables::StatisticsSelection statistics = tables::kAllStatistics;
};

}  // namespace

void registerTableCommands(AppContext& ctx, CommandHandlers& handlers) {
  auto shell = std::make_shared<TableShell>(ctx);
  handlers.set(CmdStatistics, [shell] { shell->showStatistics(); });
}

}  // namespace korva::app
