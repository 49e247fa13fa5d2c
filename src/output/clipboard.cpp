#include "korva/output/clipboard.h"

#include "korva/presentation/yes_no_question.h"

namespace korva::output {

namespace {
constexpr int kQuestionCopyAll = 20;  // " Copy all windows to clipboard?"
}  // namespace

int copyToClipboard(presentation::Workspace& ws, ClipboardServices& cs, bool& copyAll) {
  if (ws.windowCount > 1) {
    const int answer = presentation::yesNoQuestion(cs.ui, cs.language,
                                                   cs.language.text(lang::Block::QuestionTexts, kQuestionCopyAll),
                                                   copyAll ? 1 : 0);
    if (answer < 0) return -1;
    copyAll = answer == 1;
    // The question's dialog is gone from the picture before its pixels are taken.
    if (ws.host) ws.host->updateNow();
  }
  if (!ws.host) return -1;
  const Rect r = copyAll ? ws.area : ws.windows[static_cast<std::size_t>(ws.active)].rect;
  // The frame lines belong to the picture: the rectangle's right and bottom edges included.
  std::optional<Image> image = ws.host->copyPixels({r.left, r.top, r.right + 1, r.bottom + 1});
  if (!image) return -1;
  if (!cs.ui.setClipboardImage(*image)) {
    lang::showError(cs.ui, cs.language, cs.messages, kCodeClipboardBusy);
    return kCodeClipboardBusy;
  }
  return 0;
}

}  // namespace korva::output
