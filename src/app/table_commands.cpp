/*
 * Carries out the statistics, histogram and table commands and the scaling of a histogram. One
 * shared shell object holds the file choice, the last dialog settings and the table window, so
 * they live on from one command to the next. Statistics and histogram ask for a measurement file,
 * then for their parameters, compute, and put the result into the active window. The table window
 * does its own work and calls back into the shell for files, descriptions, options and printing.
 */
#include "korva/app/table_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/file_commands.h"
#include "korva/files.h"
#include "korva/output/table_print.h"
#include "korva/presentation/auto_description.h"
#include "korva/presentation/graph_description.h"
#include "korva/series/file_selection.h"
#include "korva/tables/histogram.h"
#include "korva/tables/statistics.h"
#include "korva/tables/table_window.h"
#include "korva/text.h"

namespace korva::app {
namespace {

using namespace korva::presentation;

// The text is appended to the window's bytes, so the window has to be cleared first. The kind is
// set after the clearing, so it holds whatever clearing does to it.
void setWindowText(PresentationWindow& w, std::u16string_view text, WindowKind kind) {
  w.clear();
  w.graph = GraphWindow{};
  w.notes = {};
  appendUtf16Le(w.primary, text);
  w.kind = kind;
}

struct TableShell {
  // The table's services capture this object's address, so a shell must stay where it was built;
  // it is created once behind a shared pointer and not copied.
  explicit TableShell(AppContext& ctx) : ctx(ctx), files(fileChoiceEnv(ctx)), table(tableServices()) {}

  tables::TableWindowServices tableServices() {
    tables::TableWindowServices s;
    s.ui = &ctx.ui;
    s.language = &ctx.language;
    s.messages = &ctx.messages;
    s.log = &ctx.log;
    s.reader = &ctx.seriesReader;
    s.options = &ctx.settings.table;
    s.memory = [] { return availableMemory(); };
    s.chooseMeasurement = [this] { return chooseMeasurement(); };
    s.chooseDescription = [this](const std::filesystem::path& measurement) { return chooseTableDescription(measurement); };
    s.automaticDescription = [this](const std::filesystem::path& measurement, tables::TableDescription& d) {
      if (const int rc = series::openSeries(ctx.seriesReader, measurement); rc != 0) return rc;
      // The header is copied because the reader is closed before it is used.
      const series::SeriesHeader header = ctx.seriesReader.header;
      series::closeSeries(ctx.seriesReader);
      // More channels than columns: said, and the first 11 are shown.
      if (tables::automaticTableDescription(d, header, ctx.language.text(lang::Block::WindowTitles,
                                                                          tables::TableDefaultTitle)) != 0)
        lang::showError(ctx.ui, ctx.language, ctx.messages, tables::TbfTooManyChannels);
      // Too many channels is reported but still counts as success, so the table opens with the
      // columns that fit. Only a file that cannot be opened passes its error on.
      return 0;
    };
    s.optionsDialog = [this] { ctx.frame->keyCommand(CmdTableOptions); };
    s.print = [this](const tables::TableContent* content) {
      output::printTable(ctx.ui, ctx.language, ctx.messages, content);
    };
    return s;
  }

  // The table description for the measurement: a file that fits it, or an empty path for the
  // automatic description; nullopt when cancelled.
  std::optional<std::filesystem::path> chooseTableDescription(const std::filesystem::path& measurement) {
    // Applied before each choice, so that settings changed since the last one take effect.
    applyFileChoiceSettings(ctx, files);
    std::u16string channels;
    const bool old = ctx.settings.options.oldFormatFiles != 0;
    const bool listed = series::buildChannelList(ctx.seriesReader, measurement, old, channels) == 0;
    // The filter keeps its own copies of the channel list and flags, as it is called from within
    // the file selection. If the channels could not be listed, no description fits.
    files.hooks.filters.descriptionFits = [listed, channels, old](char, const std::filesystem::path& tbf) {
      return listed && tables::tableDescriptionFitsFile(tbf, channels, old);
    };
    const int rc = files.standardDialogs && files.standardForDescriptions ? series::selectFileStandard(files, 't')
                                                                          : series::selectFile(files, 't');
    // The same file choice also serves measurements, so the usual filter is put back before any
    // return; otherwise the next choice would still test against this measurement's channels.
    files.hooks.filters.descriptionFits = fileChoiceEnv(ctx).hooks.filters.descriptionFits;
    if (rc != 0) return std::nullopt;
    // An empty name after a confirmed choice stands for the automatic description and must stay
    // distinct from the nullopt of a cancel.
    if (ctx.files.tableDescriptionName.empty()) return std::filesystem::path();
    return ctx.files.tableDescriptionPath;
  }

  void showTable() {
    // There is one table window at most; a second request only beeps and leaves it as it is.
    if (table.isOpen()) {
      for (int i = 0; i < tables::TableBeepsWhenOpen; ++i) ctx.ui.beep();
      return;
    }
    ctx.log.log(u"CMD: Show table ");
    if (!table.open(ctx.frame->clientHost())) ctx.ui.beep();
  }

  // The measurement file the user chooses, or nullopt (cancelled or refused with its message).
  std::optional<std::filesystem::path> chooseMeasurement() {
    applyFileChoiceSettings(ctx, files);
    const int rc = files.standardDialogs ? series::selectFileStandard(files, 'M') : series::selectFile(files, 'M');
    if (rc != 0) return std::nullopt;
    keepStandardDirectories(ctx);
    const std::filesystem::path path = ctx.files.dataFilePath;
    const std::u16string name = fromUtf8(path.filename().string());
    // A confirmed name can still be of the wrong kind. It is refused here, and callers then treat
    // it just like a cancel.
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
      // A bad value is only a warning: the message is shown and the statistics still appear. Other
      // errors leave before the undo record, with the window untouched.
      if (rc != tables::StatisticsBadValue) return;
    }
    Workspace& ws = ctx.workspace;
    // Recorded after the last way out and before the window is overwritten, so a cancelled command
    // leaves no undo step and a finished one can be taken back.
    ws.undo->recordCommand(ws, CmdStatistics, ws.active);
    const std::u16string text =
        tables::statisticsText(result, statistics, ctx.language, fromUtf8(path->filename().string()));
    setWindowText(ws.windows[static_cast<std::size_t>(ws.active)], text, WindowKind::Statistics);
    invalidateWindow(ws, ws.active);
  }

  std::vector<std::u16string> colourNames() const {
    std::vector<std::u16string> names;
    for (int i = 0; i < lang::blockEntries(lang::Block::ColourNames); ++i)
      names.emplace_back(ctx.language.text(lang::Block::ColourNames, i));
    return names;
  }

  // Both histogram dialogs run through here and work on the same settings member, which callers
  // read after IdOk. The scaling dialog passes no candidates, as its curves are fixed.
  int runHistogramDialog(const DialogTemplate& templ, std::vector<std::u16string> candidates) {
    tables::HistogramDialogProcedure procedure(
        histogram, std::move(candidates), colourNames(),
        [this](int message) { lang::showError(ctx.ui, ctx.language, ctx.messages, message); },
        [this] { ctx.ui.showHelp(ctx.language.effective(), tables::HistogramHelpContext); });
    return lang::runDialog(ctx.ui, ctx.language, templ, procedure);
  }

  void showHistogram() {
    const auto path = chooseMeasurement();
    if (!path) return;
    // The candidates are the curves of the automatic description of the file.
    if (const int rc = series::openSeries(ctx.seriesReader, *path); rc != 0) {
      lang::showError(ctx.ui, ctx.language, ctx.messages, rc);
      return;
    }
    const series::SeriesHeader header = ctx.seriesReader.header;
    series::closeSeries(ctx.seriesReader);
    GraphDescription automatic;
    automaticDescription(automatic, header, readInformationText(*path), channelNameKeys(ctx.language.code()),
                         ctx.language.text(lang::Block::WindowTitles, 3), KbfCurves);
    std::vector<std::u16string> candidates;
    for (int i = 0; i < automatic.curveCount(); ++i) candidates.push_back(automatic.curves[i].formula);
    if (candidates.empty() ||
        runHistogramDialog(tables::histogramParameterTemplate(), candidates) != IdOk)
      return;

    Workspace& ws = ctx.workspace;
    ws.undo->recordCommand(ws, CmdHistogram);
    PresentationWindow& window = ws.windows[static_cast<std::size_t>(ws.active)];
    // Only the chosen curves are loaded, in variable order.
    GraphDescription used = automatic;
    tables::HistogramData data;
    data.ranges = histogram.ranges;
    data.yMin = histogram.yMin;
    data.yMax = histogram.yMax;
    std::vector<tables::ClassBounds> bounds;
    std::vector<int> columns;
    // Counts the curves taken over and closes the gaps between them. For variables with curves 4,
    // -1 and 2, curve 4 goes to place 0 and curve 2 to place 1, the columns are 1 and 2, and v
    // ends at 2.
    int v = 0;
    for (const tables::HistogramVariable& var : histogram.variables) {
      if (var.curve < 0) continue;
      // Read from the untouched automatic description, since earlier rounds may already have
      // overwritten this place in the other one.
      used.curves[v] = automatic.curves[var.curve];
      data.variables.push_back({automatic.curves[var.curve].formula, var.lower, var.upper, var.colour});
      bounds.push_back(tables::classBounds(var.lower, var.upper));
      columns.push_back(++v);
    }
    // Without this, the places behind the chosen curves would keep their automatic formulas.
    for (int i = v; i < KbfCurves; ++i) used.curves[i].formula.clear();
    // The data is loaded into a window of its own, so the visible one changes only when the
    // outcome is known.
    PresentationWindow loaded;
    GraphSources sources{ctx.seriesReader, ctx.settings.graph, ctx.settings.manualScaling,
                         ctx.settings.options.oldFormatFiles != 0, ctx.language};
    ctx.ui.setCursor(CursorShape::Wait);
    const int rc = showInWindow(loaded, sources, *path, u"", used, v);
    ctx.ui.setCursor(CursorShape::Arrow);
    if (rc != 0) lang::showError(ctx.ui, ctx.language, ctx.messages, rc);
    // The kind decides, not the return code: after an error that still produced a graph the
    // histogram is drawn from it. Without a graph the active window is left empty.
    if (loaded.kind != WindowKind::Graph) {
      window.clear();
      invalidateWindow(ws, ws.active);
      return;
    }
    data.counts = tables::countClasses(loaded.graph.main, columns, bounds);
    data.fileName = loaded.graph.dataFileName;
    data.formatLetter = loaded.graph.formatLetter;
    data.date = loaded.graph.fileDate;
    data.time = loaded.graph.fileTime;
    tables::storeHistogram(window, data);
    // Set after the histogram is stored; histogramScaling likewise puts the directory back after
    // storing.
    window.dataDirectory = fromUtf8(path->parent_path().string());
    invalidateWindow(ws, ws.active);
  }

  // "Scaling" on a histogram: the range count and the y scale, the counts stay.
  void histogramScaling() {
    Workspace& ws = ctx.workspace;
    PresentationWindow& window = ws.windows[static_cast<std::size_t>(ws.active)];
    tables::HistogramData data = tables::histogramOf(window);
    // The shared settings may belong to another histogram, so this window's own values are loaded
    // before the dialog shows them. A cancel leaves the window as it was.
    histogram.ranges = data.ranges;
    histogram.yMin = data.yMin;
    histogram.yMax = data.yMax;
    if (runHistogramDialog(tables::histogramScalingTemplate(), {}) != IdOk) return;
    data.ranges = histogram.ranges;
    data.yMin = histogram.yMin;
    data.yMax = histogram.yMax;
    const std::u16string directory = window.dataDirectory;
    tables::storeHistogram(window, data);
    window.dataDirectory = directory;
    invalidateWindow(ws, ws.active);
  }

  AppContext& ctx;
  series::FileChoiceEnv files;
  tables::StatisticsSelection statistics = tables::kAllStatistics;
  tables::HistogramSettings histogram;
  // Declared last because its services are built from ctx, and members are initialised in the
  // order of declaration.
  tables::TableWindow table;
};

}  // namespace

void registerTableCommands(AppContext& ctx, CommandHandlers& handlers) {
  // Each handler holds a share of the shell, so it lives as long as any of them does.
  auto shell = std::make_shared<TableShell>(ctx);
  handlers.set(CmdStatistics, [shell] { shell->showStatistics(); });
  handlers.set(CmdHistogram, [shell] { shell->showHistogram(); });
  handlers.set(CmdTable, [shell] { shell->showTable(); });
  // The earlier handler is fetched while the new one is being built, before set replaces it. If
  // there was none, scaling does nothing on other windows.
  handlers.set(CmdScaling, [shell, graph = handlers.current(CmdScaling)] {
    const Workspace& ws = shell->ctx.workspace;
    if (ws.windows[static_cast<std::size_t>(ws.active)].kind == WindowKind::Histogram) shell->histogramScaling();
    else if (graph) graph();
  });
  // The renderer refers to the context and must not be called after the context is gone.
  ctx.workspace.renderers[WindowKind::Histogram] = [&ctx](Canvas& canvas, Workspace& ws, int i, bool) {
    PresentationWindow& w = ws.windows[static_cast<std::size_t>(i)];
    // The window's corners may be stored in either order: left 300 and right 100 are drawn as 100
    // to 300.
    const Rect r{std::min(w.rect.left, w.rect.right), std::min(w.rect.top, w.rect.bottom),
                 std::max(w.rect.left, w.rect.right), std::max(w.rect.top, w.rect.bottom)};
    w.graph.plot = tables::drawHistogram(canvas, w, r, {.layout = ws.layout, .date = ctx.settings.graph.date != 0});
  };
}

}  // namespace korva::app
