#include "korva/output/clipboard.h"

#include "korva/presentation/text_window.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/text.h"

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

int pasteText(presentation::Workspace& ws, ClipboardServices& cs) {
  std::optional<std::u16string> text = cs.ui.clipboardText();
  if (!text) {
    lang::showError(cs.ui, cs.language, cs.messages, kCodeNoClipboardText);
    return kCodeNoClipboardText;
  }
  // A longer text is cut where a typed one ends; the window could not show it anyway.
  const bool cut = text->size() > presentation::MaxInputText;
  if (cut) text->resize(presentation::MaxInputText);
  presentation::PresentationWindow& w = ws.windows[static_cast<std::size_t>(ws.active)];
  std::vector<std::uint8_t> bytes;
  appendUtf16Le(bytes, *text);
  bytes.insert(bytes.end(), {0, 0});
  w.primary = std::move(bytes);
  w.graph.main = {};
  w.graph.overlay = {};
  w.kind = presentation::WindowKind::Text;
  if (text->find(u'\t') != std::u16string::npos)
    lang::showError(cs.ui, cs.language, cs.messages, presentation::TextHasTabs);
  if (cut || presentation::longestLine(*text) > static_cast<std::size_t>(presentation::charactersPerLine(ws.layout, ws.active)))
    lang::showError(cs.ui, cs.language, cs.messages, presentation::TextTooLarge);
  presentation::invalidateActiveWindow(ws);
  return 0;
}

}  // namespace korva::output
