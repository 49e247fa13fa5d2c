/*
 * Carries out the command that shows a measurement as a graph in the active window. showGraphic
 * obtains the measurement file and a description, either read from a file or generated, reduces
 * the curves if needed and calls showInWindow. That function loads the data into a separate
 * GraphWindow and replaces the window's content only after a successful load, calling back first
 * so that the old state can be recorded for undo. Helpers pack dates into DOS format, test whether
 * a description fits a measurement and derive a description from a shown graph.
 */
#include "korva/presentation/graph_description.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "korva/files.h"
#include "korva/presentation/auto_description.h"
#include "korva/presentation/curve_selection_dialog.h"
#include "korva/series/file_selection.h"
#include "korva/presentation/scales.h"
#include "korva/presentation/series_loading.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

constexpr int RecordingFromLabel = 36;  // "Recording from" among the information labels

// The year counts from 1980 and starts at bit 9, the month at bit 5. 5.3.2013 gives (33 << 9) | (3
// << 5) | 5 = 0x4265.
std::uint16_t dosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// The lowest five bits, which hold the seconds in this format, stay 0: 9:07 gives 0x48E0.
std::uint16_t dosTime(int hour, int minute) { return static_cast<std::uint16_t>((hour << 11) | (minute << 5)); }

// "Recording from: 5.3.2013  9:07" in the information file.
bool dateFromInformation(std::u16string_view info, std::u16string_view label, const series::RecordingDate& today,
                         std::uint16_t& date, std::uint16_t& time) {
  std::size_t start = 0;
  while (start < info.size()) {
    std::size_t end = info.find(u'\n', start);
    if (end == std::u16string_view::npos) end = info.size();
    std::u16string_view line = info.substr(start, end - start);
    start = end + 1;
    // The first line that begins with the label decides. If its date cannot be used, the search
    // ends with false, and date and time keep the caller's values.
    if (label.empty() || line.substr(0, label.size()) != label) continue;
    std::string ascii;
    for (char16_t c : line.substr(label.size())) ascii += c < 128 ? static_cast<char>(c) : ' ';
    // The order is day, month, year, hour, minute, and whatever is not a digit separates them:
    // "5.3.2013  9:07" gives 5, 3, 2013, 9, 7. With fewer than five numbers the parse fails.
    int v[5] = {};
    const char* p = ascii.c_str();
    const char* e = p + ascii.size();
    for (int k = 0; k < 5; ++k) {
      while (p < e && (*p < '0' || *p > '9')) ++p;
      auto r = std::from_chars(p, e, v[k]);
      if (r.ec != std::errc()) return false;
      p = r.ptr;
    }
    // Clamping keeps large values from wrapping when they are narrowed: a month of 259 becomes 255
    // rather than 3, so it cannot pass as March.
    const series::RecordingDate found{static_cast<std::uint16_t>(std::clamp(v[2], 0, 0xFFFF)),
                                      static_cast<std::uint8_t>(std::clamp(v[1], 0, 0xFF)),
                                      static_cast<std::uint8_t>(std::clamp(v[0], 0, 0xFF))};
    if (!series::plausibleRecordingDate(found, today)) return false;
    date = dosDate(v[2], v[1], v[0]);
    time = dosTime(v[3], v[4]);
    return true;
  }
  return false;
}

}  // namespace

void packDosTime(std::time_t t, std::uint16_t& date, std::uint16_t& time) {
  std::tm tm{};
  // The time is converted as UTC, not as local time.
  gmtime_r(&t, &tm);
  // The packed year has no room for values before 1980, so such times become 1.1.1980, 0:00.
  if (tm.tm_year + 1900 < 1980) {
    date = dosDate(1980, 1, 1);
    time = 0;
    return;
  }
  date = dosDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  time = dosTime(tm.tm_hour, tm.tm_min);
}

// Returns 0 or the load error. The graph is prepared in g, so a non-empty window keeps its old
// content until beforeChange has run; on a load error it is then cleared. An empty window that
// fails to load does not trigger the callback.
int showInWindow(PresentationWindow& window, GraphSources& s, const std::filesystem::path& file,
                 std::u16string_view descriptionName, const GraphDescription& d, int curves,
                 const std::function<void()>& beforeChange) {
  GraphWindow g;
  const GraphOptions& o = s.options;
  g.descriptionName = std::u16string(descriptionName);
  g.dataFileName = fromUtf8(file.stem().string());
  g.zeroLine = o.zeroLine != 0;
  g.gridLines = o.gridLines == 20 ? 20 : 10;
  takeDescription(g, d, curves);
  int rc = loadSeries(g, s.reader, file, d,
                      {.automaticScaling = o.scaling != 0, .sorting = o.sorting != 0, .oldFormatLetters = s.oldFormatLetters});
  if (rc == LoadNothingRead) rc = 44;
  if (rc != 0) {
    // An empty window stays as it is: nothing changed, nothing to undo.
    if (!window.empty()) {
      if (beforeChange) beforeChange();
      window.clear();
      window.graph = {};
      window.dataDirectory.clear();
    }
    return rc;
  }
  const series::SeriesHeader& h = s.reader.header;
  // For the two old layouts neither the comment nor the date of the header is used further down.
  const bool current = s.reader.layout != series::Layout::DosOldest && s.reader.layout != series::Layout::Dos5;
  g.scanInterval = h.scanInterval;
  g.headerFlags = h.flags;
  g.comment = current ? h.comment : std::u16string();
  g.newFormat = current;
  g.internalMark = h.internalMark;
  g.formatLetter = h.originMark;
  g.legendMode = o.legend;
  // A step of 0 still shows the graph, with what the frame can show.
  s.scaleResult = computeScales(g, 0, {.automatic = o.scaling != 0, .fourDigits = o.axisDigits != 0}, s.manual);
  // The creation time is the starting value. A plausible date in the header of a current layout
  // replaces it; otherwise the information text is tried, and if that yields nothing the creation
  // time remains.
  if (auto times = fileTimes(file)) packDosTime(times->creation, g.fileDate, g.fileTime);
  const series::RecordingDate today = series::localRecordingDate(std::time(nullptr));
  if (current && series::plausibleRecordingDate(h.date, today)) {
    g.fileDate = dosDate(h.date.year, h.date.month, h.date.day);
    g.fileTime = dosTime(h.date.hour, h.date.minute);
  } else if (auto info = readInformationText(file)) {
    dateFromInformation(*info, s.language.text(lang::Block::InformationLabels, RecordingFromLabel), today,
                        g.fileDate, g.fileTime);
  }
  if (beforeChange) beforeChange();
  window.clear();
  window.graph = std::move(g);
  window.kind = WindowKind::Graph;
  window.notes = {};
  return 0;
}

// A measurement or description that cannot be read counts as not fitting. Messages from the read
// go to a log of its own that is dropped on return, so testing many files does not fill the
// program's log.
bool descriptionFitsFile(const std::filesystem::path& kbf, series::SeriesReader& reader,
                         const std::filesystem::path& measurement, bool oldFormatLetters) {
  std::u16string list;
  if (series::buildChannelList(reader, measurement, oldFormatLetters, list) != 0) return false;
  MemoryDebugLog quiet;
  GraphDescription d;
  if (readDescription(kbf, d, quiet) != 0) return false;
  // One closing NUL is removed so that it does not take part in the comparison.
  if (!list.empty() && list.back() == u'\0') list.pop_back();
  return descriptionFits(d, list, oldFormatLetters);
}

// Returns 0 when the graph is shown, the number of a reported error, or -1 when the command ends
// without a message, for instance after a cancelled dialog.
int showGraphic(GraphCommandEnv& env, const std::optional<std::filesystem::path>& preset) {
  Workspace& ws = env.ws;
  auto error = [&](int number, std::u16string_view extra = {}) {
    lang::showError(env.ui, env.language, env.messages, number, extra);
    return number;
  };
  // While the countdown is above 1, the command just shortens it to 1 and shows nothing.
  if (ws.startCountdown > 1) {
    ws.startCountdown = 1;
    return -1;
  }
  const int capacity = curveCapacity(ws.layout, ws.active);
  if (capacity == 0) return error(90);
  env.log.log(u"CMD: Show graphic (F8) ");

  series::FileSelection& files = env.files.files;
  std::filesystem::path measurement;
  if (preset) {
    if (!preset->has_parent_path()) return -1;
    measurement = *preset;
    // The file is opened and closed again only as a test, so that an unreadable preset does not
    // get into the file selection.
    if (const int rc = series::openSeries(env.reader, measurement); rc != 0) return error(rc);
    series::closeSeries(env.reader);
    files.dataDir = measurement.parent_path();
    files.dataFileName = fromUtf8(measurement.filename().string());
    files.dataFilePath = measurement;
  } else if (!env.openingArchive) {
    const int rc = env.files.standardDialogs ? series::selectFileStandard(env.files, 'M')
                                              : series::selectFile(env.files, 'M');
    if (rc != 0) return -1;
    measurement = files.dataFilePath;
  } else {
    measurement = files.dataFilePath;
  }
  const std::u16string fileName = fromUtf8(measurement.filename().string());
  if (series::checkFileKind(0, fileName) != 0) return error(122, fileName);

  // The description: automatic, or a file that fits the measurement.
  std::u16string descriptionName;
  // When this step is skipped the name stays empty, and an empty name leads to the automatic
  // description below; the same happens if the selection returns no name.
  if (!((preset && env.explorerAutoGraph) || env.openingArchive)) {
    // The filter holds its own copy of the path but refers to env.reader. It is not removed at the
    // end of this function, so the reader has to outlive it.
    env.files.hooks.filters.descriptionFits = [&reader = env.reader, measurement,
                                               old = env.oldFormatLetters](char, const std::filesystem::path& kbf) {
      return descriptionFitsFile(kbf, reader, measurement, old);
    };
    const int rc = env.files.standardDialogs && env.files.standardForDescriptions
                       ? series::selectFileStandard(env.files, 'k')
                       : series::selectFile(env.files, 'k');
    if (rc != 0) return -1;
    descriptionName = files.graphDescriptionName;
  }
  GraphDescription& d = env.working;
  if (descriptionName.empty()) {
    if (const int rc = series::openSeries(env.reader, measurement); rc != 0) return error(rc);
    const series::SeriesHeader header = env.reader.header;
    series::closeSeries(env.reader);
    const auto pick = automaticDescription(d, header, readInformationText(measurement),
                                           channelNameKeys(env.language.code()),
                                           env.language.text(lang::Block::WindowTitles, GraphDefaultTitle), capacity);
    if (static_cast<int>(pick.size()) > capacity) {
      const auto checked = selectCurves(env.ui, env.language, env.messages, pick, capacity);
      if (!checked) return -1;
      applyCurveSelection(d, pick, *checked);
    }
  } else {
    descriptionName = presentation::descriptionName(descriptionName);
    if (const int rc = readDescription(files.graphDescriptionPath, d, env.log); rc != 0) return error(rc);
  }
  int n = d.curveCount();
  // A description with too many curves leads to the question only with legend mode 1; in the other
  // modes n goes on unreduced.
  if (n > capacity && env.options.legend == 1) {
    std::vector<PickEntry> pick;
    for (int i = 0; i < n; ++i) pick.push_back({d.curves[i].formula, d.curves[i].label});
    const auto checked = selectCurves(env.ui, env.language, env.messages, pick, capacity);
    if (!checked) return -1;
    applyCurveSelection(d, pick, *checked);
    n = capacity;
    if (d.curveCount() > n) return error(TooManyCurves);
  }
  PresentationWindow& window = ws.windows[static_cast<std::size_t>(ws.active)];
  GraphSources sources{env.reader, env.options, env.manual, env.oldFormatLetters, env.language};
  if (env.options.scaling == 0 && env.manualScalingDialog) {
    // The dialog gets a temporary window filled from the description alone, so cancelling leaves
    // the real window as it was.
    GraphWindow axes;
    takeDescription(axes, d, n);
    if (env.manualScalingDialog(axes) != 0) return -1;
  }
  env.ui.setCursor(CursorShape::Wait);
  const int rc = showInWindow(window, sources, measurement, descriptionName, d, n,
                              [&] { ws.undo->recordWindows(ws, CmdGraphic); });
  env.ui.setCursor(CursorShape::Arrow);
  // 44 means that nothing was read. It is reported below but still sets the data directory and
  // redraws, whereas other errors redraw and return here.
  if (rc != 0 && rc != 44) {
    error(rc);
    invalidateWindow(ws, ws.active);
    return rc;
  }
  if (rc == 44) error(44);
  // The graph is already in the window at this point; the mismatch is reported, but the result
  // stays 0.
  if (rc == 0 && sources.scaleResult == ScaleMismatch) error(ScaleMismatch);
  window.dataDirectory = fromUtf8(measurement.parent_path().string());
  if (!ws.browse.printing) invalidateWindow(ws, ws.active);
  return rc;
}

GraphDescription descriptionOfGraph(const GraphWindow& w) {
  GraphDescription d;
  d.title = w.title;
  d.unitsFlag = 1;
  d.xFormula = u"t";
  d.xLabel = w.xLabel;
  // The second limit protects d.curves, which has KbfCurves places.
  for (int i = 0; i < w.curveCount && i < KbfCurves; ++i) {
    const GraphCurve& c = w.curves[i];
    CurveDescription& r = d.curves[i];
    r.label = c.label;
    r.colour = c.colour;
    r.style = c.style;
    r.width = c.width;
    // The formula is rebuilt as a plain channel from letter and number: n and 5 give "n5".
    r.formula = format(u"%c%d", static_cast<long long>(c.letter), static_cast<int>(c.number));
  }
  return d;
}

}  // namespace korva::presentation
