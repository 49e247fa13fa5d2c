/*
 * Runs print jobs for the presentation windows, for a browsed group of files and for plain lines
 * of information text. The two window jobs check that something is there to print, start the
 * document, set the workspace aside in a SavedWorkspace, paint through printPage and restore the
 * workspace once the document is released. The information print does not touch the workspace: it
 * works out its margins from the page size and breaks the lines into pages itself. Each job
 * returns 0 only after the document has finished successfully.
 */
#include "korva/output/print.h"

#include <algorithm>
#include <memory>

#include "korva/presentation/graph_render.h"
#include "korva/series/file_dialog.h"
#include "korva/text.h"
#include "korva/version.h"

namespace korva::output {

namespace {

using presentation::Workspace;

constexpr int kCodeCannotCreate = 37;
constexpr int kFooterFontHeight = 35;
constexpr int kFooterAboveBottom = 50;  // the area's bottom lies 60 below the windows
constexpr int kQuestionVersion = 12;    // "version " among the question texts
constexpr int kLabelPage = 9;           // "Page " among the file labels

void setFooterFont(Canvas& canvas) {
  Font font;
  font.height = kFooterFontHeight;
  font.weight = 300;
  font.fixedPitch = true;
  canvas.setFont(font);
  canvas.setTextColor(presentation::CurveColours[0]);
  canvas.setBackground({255, 255, 255}, false);
}

// What printing changes and gives back: the window records and the layout area. The loaded
// values stay where they are for a page of the presentation (only the records change), and
// are moved aside while a group's files take the windows, so no series is held twice.
class SavedWorkspace {
 public:
  // With Stay the windows keep their loaded values and only the other fields are copied; with
  // MoveAside each window is emptied after its contents have moved here. Nothing is restored on
  // destruction, so restore has to be called before the object goes away, and only once, because
  // it moves the saved records out.
  enum class Buffers { Stay, MoveAside };
  SavedWorkspace(Workspace& ws, Buffers buffers) : buffers_(buffers), area_(ws.area), active_(ws.active) {
    for (std::size_t i = 0; i < ws.windows.size(); ++i) {
      presentation::PresentationWindow& w = ws.windows[i];
      if (buffers_ == Buffers::MoveAside) {
        windows_[i] = std::move(w);
        w.clear();
      } else {
        // The large buffers are parked in a temporary while the record is copied, then swapped
        // back. Without this the copy would duplicate all loaded values.
        presentation::PresentationWindow buffers;
        swapBuffers(w, buffers);
        windows_[i] = w;
        swapBuffers(w, buffers);
      }
    }
  }
  void restore(Workspace& ws) {
    for (std::size_t i = 0; i < ws.windows.size(); ++i) {
      presentation::PresentationWindow& w = ws.windows[i];
      // The saved record holds empty buffers in this mode, so the live ones are swapped into it
      // first. Otherwise the assignment below would overwrite the loaded values with nothing.
      if (buffers_ == Buffers::Stay) swapBuffers(w, windows_[i]);
      w = std::move(windows_[i]);
    }
    ws.area = area_;
    ws.active = active_;
  }

 private:
  static void swapBuffers(presentation::PresentationWindow& a, presentation::PresentationWindow& b) {
    std::swap(a.graph.main, b.graph.main);
    std::swap(a.graph.overlay, b.graph.overlay);
    std::swap(a.primary, b.primary);
  }
  Buffers buffers_;
  decltype(Workspace::windows) windows_{};
  Rect area_;
  int active_;
};

// Looks only at the first windowCount windows; an occupied window beyond the current layout does
// not count.
bool anyInLayout(const Workspace& ws) {
  for (int i = 0; i < ws.windowCount; ++i)
    if (!ws.windows[static_cast<std::size_t>(i)].empty()) return true;
  return false;
}

void printPage(Workspace& ws, Canvas& canvas, const PageTexts& texts) {
  const Rect area = ws.area;
  presentation::paintWorkspace(ws, canvas, std::nullopt);
  // The footer is placed by ws.area as it stands after painting. The earlier area is then put
  // back, so the next page starts from the same one.
  drawPageFooter(canvas, ws.area, texts);
  ws.area = area;
}

// Only for jobs whose pages were all supplied; the callers return -1 without finishing when a page
// was refused.
int finishJob(PrintDocument& doc, PrintServices& ps) {
  if (doc.finish()) return 0;
  lang::showError(ps.ui, ps.language, ps.messages, kCodeCannotCreate);
  return kCodeCannotCreate;
}

}  // namespace

void drawPageFooter(Canvas& canvas, const Rect& layoutArea, const PageTexts& texts) {
  setFooterFont(canvas);
  // An area bottom of 2000 puts the top of the footer text at 1950.
  const int top = layoutArea.bottom - kFooterAboveBottom;
  canvas.setTextAlign(AlignRight | AlignTop);
  canvas.textOut({layoutArea.right, top}, u"KORVAmon " + texts.versionWord + std::u16string(kProgramVersion));
  if (texts.company) {
    canvas.setTextAlign(AlignLeft | AlignTop);
    canvas.textOut({layoutArea.left, top}, *texts.company);
  }
  // Leaves the canvas with left and top alignment, whether or not a company was drawn.
  canvas.setTextAlign(AlignLeft | AlignTop);
}

int printPresentation(Workspace& ws, PrintServices& ps) {
  // Checked before the job starts, so an empty layout does not reach the print setup.
  if (!anyInLayout(ws)) {
    lang::showError(ps.ui, ps.language, ps.messages, kCodeNothingToPrint);
    return kCodeNothingToPrint;
  }
  std::unique_ptr<PrintDocument> doc = ps.ui.startPrint(PrintSetup::Kept, kPresentationJob);
  if (!doc) return -1;
  SavedWorkspace saved(ws, SavedWorkspace::Buffers::Stay);
  Canvas* canvas = doc->newPage();
  if (canvas) printPage(ws, *canvas, ps.page);
  // Without a page the job is not finished and no message is shown; the workspace is still
  // restored below.
  const int rc = canvas ? finishJob(*doc, ps) : -1;
  doc.reset();
  saved.restore(ws);
  return rc;
}

int printGroupPages(Workspace& ws, presentation::WorkspaceServices& sv, PrintServices& ps) {
  if (!ws.browse.active || !sv.fileChoice) return -1;
  // Has to come before the windows are moved aside, since they are all empty afterwards.
  if (!anyInLayout(ws)) {
    lang::showError(ps.ui, ps.language, ps.messages, kCodeNothingToPrint);
    return kCodeNothingToPrint;
  }
  std::unique_ptr<PrintDocument> doc = ps.ui.startPrint(PrintSetup::Fresh, kPresentationJob);
  if (!doc) return -1;
  // The loop below moves browse.first from page to page. SavedWorkspace does not cover the browse
  // state, so it is kept separately.
  const int shownFirst = ws.browse.first;
  SavedWorkspace saved(ws, SavedWorkspace::Buffers::MoveAside);
  ws.browse.printing = true;
  const auto& files = sv.fileChoice->files.groupFiles;
  // At least 1, or the loop would never advance.
  const int pageSize = std::max(1, ws.browse.pageSize);
  bool refused = false;
  // The list ends at its first empty name. Five files with a page size of 2 give pages starting at
  // 0, 2 and 4, the last one with a single file.
  for (std::size_t p = 0; p < files.size() && !files[p].empty(); p += static_cast<std::size_t>(pageSize)) {
    ws.browse.first = static_cast<int>(p);
    presentation::showGroupPage(ws, sv);
    Canvas* canvas = doc->newPage();
    if (!canvas) {
      // Leaves the loop instead of returning, so that the browse state and the windows are still
      // put back.
      refused = true;
      break;
    }
    printPage(ws, *canvas, ps.page);
  }
  const int rc = refused ? -1 : finishJob(*doc, ps);
  doc.reset();
  ws.browse.printing = false;
  ws.browse.first = shownFirst;
  saved.restore(ws);
  // The windows held other files in the meantime, so the whole picture is requested again.
  if (ws.host) ws.host->invalidate(std::nullopt);
  return rc;
}

// A portrait page of 1000 x 2000 gives left 120, top 100, right 900 and bottom 1740. With a line
// height of 20 that is 82 lines per page, and 200 lines give 200 / 82 + 1 = 3 pages.
InformationPages informationPages(std::optional<Size> page, int lineHeight, std::size_t lines) {
  const int w = page ? page->cx : 800;
  const int h = page ? page->cy : 400;
  InformationPages p;
  // An unknown page size counts as 800 x 400 and takes the landscape margins, as does a square
  // page.
  if (page && w < h) {
    p.left = static_cast<int>(0.12 * w);
    p.top = static_cast<int>(0.05 * h);
  } else {
    p.left = static_cast<int>(0.05 * w);
    p.top = static_cast<int>(0.1 * h);
  }
  p.right = static_cast<int>(0.9 * w);
  p.bottom = static_cast<int>(0.9 * h - 60);
  // Both limits of 1 guard the divisions below against a zero line height and against a page too
  // low for a single line.
  p.lineHeight = std::max(1, lineHeight);
  const int perPage = std::max(1, (p.bottom - p.top) / p.lineHeight);
  p.pageCount = static_cast<int>(lines) / perPage + 1;
  return p;
}

int printInformationLines(UserInterface& ui, const lang::Language& language, const lang::MessageFile& messages,
                          std::u16string_view title, const std::vector<std::u16string>& lines) {
  std::unique_ptr<PrintDocument> doc = ui.startPrint(PrintSetup::Fresh, kInformationJob);
  if (!doc) return -1;
  Canvas* canvas = doc->newPage();
  if (!canvas) return -1;
  // About 10 points on a sheet of A4, whatever the printer's resolution.
  Font font;
  // The longer side is used, so the size is the same in portrait and landscape. A side of 3508
  // units gives a height of 41; 16 is the lower limit for coarse devices.
  font.height = std::max(16, std::max(canvas->deviceSize().cx, canvas->deviceSize().cy) / 84);
  canvas->setFont(font);
  // The line height is measured from the canvas, so the font must already be set.
  const InformationPages g = informationPages(canvas->deviceSize(), canvas->textExtent(u"Z").cy, lines.size());
  const int c = g.lineHeight;
  const std::u16string pageWord(language.text(lang::Block::FileLabels, kLabelPage));
  int pageNumber = 1;

  // Title and rule sit in the two line heights above g.top. The lambda captures canvas by
  // reference and therefore draws on the current page after each change.
  auto header = [&] {
    canvas->setTextAlign(AlignLeft | AlignTop);
    canvas->textOut({g.left, g.top - 2 * c}, std::u16string(title));
    canvas->moveTo({g.left, g.top - c});
    canvas->lineTo({g.right, g.top - c});
  };
  // Reads pageNumber when called, so it has to run before the number is raised for the next page.
  auto footer = [&] {
    const int y = g.bottom + 2 * c;
    canvas->setTextAlign(AlignRight | AlignTop);
    canvas->textOut({g.right, y}, format(u"%s%d/%d", pageWord, pageNumber, g.pageCount));
    canvas->setTextAlign(AlignLeft | AlignTop);
    canvas->textOut({g.left, y}, u"KORVAmon (" + std::u16string(kProgramVersion) + u")");
    canvas->moveTo({g.left, y - 5});
    canvas->lineTo({g.right, y - 5});
  };
  // An empty line counts as blank too, since all_of is true for an empty range. A tab does not.
  auto blank = [](const std::u16string& line) {
    return std::all_of(line.begin(), line.end(), [](char16_t ch) { return ch == u' '; });
  };

  header();
  int y = g.top;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t end = i;
    while (end < lines.size() && !blank(lines[end])) ++end;
    const int restOfBlock = static_cast<int>(end > i ? end - i - 1 : 0);
    // A block that does not fit the rest of the page starts on the next one; one longer
    // than a page runs on over the break from there.
    const bool startsBlock = i == 0 || blank(lines[i - 1]);
    // With bottom 300, line height 20 and y at 260, a block of three lines ends exactly at 300 and
    // stays, while one of four would reach 320 and moves on. The test y > g.top keeps a block
    // longer than a page from leaving an empty page behind.
    if (y > g.bottom || (startsBlock && y > g.top && y + restOfBlock * c > g.bottom)) {
      footer();
      canvas = doc->newPage();
      if (!canvas) return -1;
      // The font is selected again for each new page, so the measured line height holds there too.
      canvas->setFont(font);
      ++pageNumber;
      header();
      y = g.top;
    }
    canvas->setTextAlign(AlignLeft | AlignTop);
    canvas->textOut({g.left, y}, lines[i]);
    y += c;
  }
  // Closes the last page, as the loop draws a footer only when it breaks. With no lines at all,
  // one page with header and footer is printed.
  footer();
  if (doc->finish()) return 0;
  lang::showError(ui, language, messages, kCodeCannotCreate);
  return kCodeCannotCreate;
}

}  // namespace korva::output
