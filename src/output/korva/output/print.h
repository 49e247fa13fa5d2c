// Printing: the presentation on one page, the pages of a file group and the page frame of
// the information print. The renderers draw on the printer's canvas as on the screen; this
// part supplies the job, the pages and the page texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/canvas.h"
#include "korva/debug_log.h"
#include "korva/lang/language.h"
#include "korva/presentation/workspace.h"
#include "korva/user_interface.h"

namespace korva::output {

inline constexpr std::u16string_view kPresentationJob = u"KORVAmonDoc";
inline constexpr std::u16string_view kInformationJob = u"korvawindoc";
inline constexpr int kCodeNothingToPrint = 88;

// The texts of a presentation page's footer.
struct PageTexts {
  std::u16string versionWord = u"version ";  // of the current language
  // The company name of the print logo; nullopt when the logo is not printed.
  std::optional<std::u16string> company;
};

// The footer below the windows of a presentation page: the program and its version at the
// right edge of `layoutArea`, the company at its left, both 50 units above its bottom.
void drawPageFooter(Canvas& canvas, const Rect& layoutArea, const PageTexts& texts);

struct PrintServices {
  UserInterface& ui;
  const lang::Language& language;
  const lang::MessageFile& messages;
  PageTexts page;
};

// The presentation on one page of the kept print setup. 0 printed, kCodeNothingToPrint
// (shown) when no window is occupied, -1 cancelled or no printer, a failed job is
// reported as message 46. The workspace is as it was afterwards.
int printPresentation(presentation::Workspace& ws, PrintServices& ps);

// Every page of the browsed file group, filled as the browse fills a page, on a fresh print
// setup. Does nothing outside a group browse; the browse page shown before is shown again.
int printGroupPages(presentation::Workspace& ws, presentation::WorkspaceServices& sv, PrintServices& ps);

// How the information print lays its lines out on pages of the given size (in the
// printer's units) with line height c.
struct InformationPages {
  int left = 0, top = 0, right = 0, bottom = 0;
  int lineHeight = 1;
  int pageCount = 1;  // as the footer names it: lines / lines per page + 1
};
InformationPages informationPages(std::optional<Size> page, int lineHeight, std::size_t lines);

// The lines of the information dialog with `title` (the information file's path) above
// each page and "Page n/m" and the program below; a block of lines (up to a blank line)
// that does not fit the rest of a page starts on the next one. 0 printed, -1 cancelled.
int printInformationLines(UserInterface& ui, const lang::Language& language, const lang::MessageFile& messages,
                          std::u16string_view title, const std::vector<std::u16string>& lines);

}  // namespace korva::output
