// korvamon-cli plot FILE.MWF [--kbf DESC.KBF] [--size WxH] [--legend 0|1|2] -o OUT.png|OUT.pdf:
// the graph as "Graphic" (F8) shows it in a one-window layout, drawn without a display.
// --layout N shows it in every window of layout N, --no-colours draws it black.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "cli.h"
#include "korva/files.h"
#include "korva/presentation/auto_description.h"
#include "korva/presentation/graph_description.h"
#include "korva/presentation/graph_render.h"
#include "korva/presentation/workspace.h"
#include "korva/text.h"

#ifdef KORVAMON_HAVE_QTCANVAS
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>

#include "korva/gui/qt_canvas.h"
#endif

namespace korva::cli {
namespace {

using namespace korva::presentation;

// Draws the graph of a measurement file into a PNG or PDF without opening a window. `plot` checks
// the options, then takes the graph description from a KBF file or derives it from the series
// header. showInWindow loads the curves into the windows of the chosen layout, and paintWorkspace
// draws them all on a QtCanvas. The picture is built in memory first and reaches the target
// through atomicReplace. A build without the canvas does the same loading and then ends with an
// error.
constexpr int DefaultTitle = 3;  // "Display as graphic" among the window titles

bool endsWith(const std::string& s, const std::string& tail) {
  // The length test keeps the index below from wrapping. Only `s` is lowered, so `tail` must be
  // given in lower case: "A.PNG" ends with ".png".
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

constexpr char kUsage[] =
    "plot FILE.MWF [--kbf DESC.KBF] [--size WxH] [--legend 0|1|2] [--layout N] [--no-colours] -o OUT.png|OUT.pdf";

int usage() {
  std::fprintf(stderr, "usage: korvamon-cli %s\n", kUsage);
  return fail(kCodeUsage);
}

int plot(const std::vector<std::string>& args) {
  std::string input, kbf, output;
  int width = 1280, height = 800, legend = 1, layout = 1;
  bool colours = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last fails this test and falls through to the last
    // two branches, where it is treated like a plain word.
    const bool hasValue = i + 1 < args.size();
    if (a == "--kbf" && hasValue) kbf = args[++i];
    else if (a == "-o" && hasValue) output = args[++i];
    else if (a == "--legend" && hasValue) legend = std::atoi(args[++i].c_str());
    else if (a == "--layout" && hasValue) layout = std::atoi(args[++i].c_str());
    else if (a == "--no-colours") colours = false;
    else if (a == "--size" && hasValue) {
      const std::string& v = args[++i];
      const auto x = v.find('x');
      if (x == std::string::npos) return usage();
      std::from_chars(v.data(), v.data() + x, width);
      std::from_chars(v.data() + x + 1, v.data() + v.size(), height);
    } else if (input.empty()) input = a;
    else return usage();
  }
  // Checked after the loop, so the options may come in any order. The ending of the output name
  // selects the format further down, which is why any ending but .png and .pdf stops here.
  if (input.empty() || output.empty() || width < 50 || height < 50 || width > 20000 || height > 20000 ||
      legend < 0 || legend > 2 || !(endsWith(output, ".png") || endsWith(output, ".pdf")))
    return usage();

  DebugLog* log = nullptr;
  MemoryDebugLog quiet;
  log = &quiet;
  lang::Language language;
  language.switchTo(lang::English, nullptr, *log);
  series::SeriesReader reader(log);
  GraphDescription d;
  if (!kbf.empty()) {
    if (const int rc = readDescription(kbf, d, *log); rc != 0) return fail(rc);
  } else {
    if (const int rc = series::openSeries(reader, input); rc != 0) return fail(rc);
    // The header is copied before the reader is closed: the description is built from the copy,
    // and the reader is free again for showInWindow.
    const series::SeriesHeader header = reader.header;
    series::closeSeries(reader);
    automaticDescription(d, header, readInformationText(input), channelNameKeys(lang::English),
                         language.text(lang::Block::WindowTitles, DefaultTitle), 0);
  }
  GraphOptions options;
  options.legend = static_cast<std::uint8_t>(legend);
  options.colours = colours ? 1 : 0;
  ManualScaling manual;
  GraphSources sources{reader, options, manual, false, language};

  Workspace ws;
  setLayout(ws, layout);
  for (int w = 0; w < ws.windowCount; ++w) {
    // A window takes no more curves than it has room for: with 5 in the description and a capacity
    // of 3 it shows the first count of 3. Windows left with 0 are skipped and stay without a
    // graph.
    const int curves = std::min(d.curveCount(), curveCapacity(ws.layout, w));
    if (curves == 0) continue;
    const int rc = showInWindow(ws.windows[static_cast<std::size_t>(w)], sources, input, u"", d, curves);
    if (rc != 0) return fail(rc);
  }
  // The lambda holds `options` and `language` by reference, so both must outlive the painting
  // below.
  ws.renderers[WindowKind::Graph] = graphRenderer([&] { return paintOptions(options, language); });

#ifdef KORVAMON_HAVE_QTCANVAS
  // QGuiApplication keeps references to argc and argv, so these locals must live as long as `app`.
  // The name is an array because argv needs writable characters.
  int argc = 1;
  char name[] = "korvamon-cli";
  char* argv[] = {name, nullptr};
  // Must precede the application object, whose constructor loads the platform plugin. A platform
  // already chosen in the environment is respected; otherwise "offscreen" needs no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // The picture is made in memory and written under a temporary name beside the target: a
  // failure or a kill leaves nothing half-written under the name, which is taken as the
  // bytes given.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (endsWith(output, ".png")) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is saved; the image must not be still
      // under painting then.
      QPainter painter(&image);
      gui::QtCanvas canvas(painter, {width, height}, false);
      paintWorkspace(ws, canvas, Size{width, height});
    }
    if (!image.save(&buffer, "PNG")) return fail(kCodeFileNotWritten);
  } else {
    QPdfWriter pdf(&buffer);
    // Page size, orientation and resolution are set before begin(), since they fix the coordinates
    // the painter works in.
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setResolution(300);
    QPainter painter;
    if (!painter.begin(&pdf)) return fail(kCodeFileNotWritten);
    // The canvas takes its size from the A4 page at 300 dpi, so --size has no influence on a PDF
    // beyond having to pass the range check.
    const QRect page = painter.viewport();
    gui::QtCanvas canvas(painter, {page.width(), page.height()}, true);
    paintWorkspace(ws, canvas, Size{page.width(), page.height()});
    // end() completes the document in the buffer; only after it does `bytes` hold the whole PDF,
    // and its result shows a failure the destructor would swallow.
    if (!painter.end()) return fail(kCodeFileNotWritten);
  }
  // A view into `bytes`, not a copy, so `bytes` must stay unchanged until atomicReplace returns.
  const std::span<const std::uint8_t> picture(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                              static_cast<std::size_t>(bytes.size()));
  if (!atomicReplace(std::filesystem::path(output), picture)) return fail(kCodeFileNotWritten);
  return 0;
#else
  std::fprintf(stderr, "korvamon-cli plot: built without the Qt canvas\n");
  return fail(1);
#endif
}

const CliCommand command("plot", kUsage, plot);

}  // namespace
}  // namespace korva::cli
