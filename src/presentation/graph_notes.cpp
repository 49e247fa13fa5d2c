// Notes on a graph: placed with the pointer, stored as fractions of the plot, edited in a
// small dialog, picked up and moved; all texts of a window share a pool of 1000 units.
#include <algorithm>
#include <cmath>

#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/graph_render.h"
#include "korva/text.h"

namespace korva::presentation {

namespace {

constexpr Color Black{0, 0, 0};
constexpr int NoteDialogId = 200;
constexpr int NoteEditId = 3700;
constexpr int NoteLift = 6;  // the text sits this far above the pointer
constexpr int NoteNoRoom = 13;
constexpr int NoteNotOnGraph = 83;

// Splits at a carriage return and skips a line feed after it; a line feed alone does not split,
// which is why withCrLf runs on edited text. An empty text gives one empty line, and "A\r\n" gives
// "A" and an empty line. The views point into the text, which must outlive them.
std::vector<std::u16string_view> noteLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u'\r', start);
    if (end == std::u16string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + 1;
    if (start < text.size() && text[start] == u'\n') ++start;
  }
  return lines;
}

// Notes are kept as fractions so they follow the plot when its size changes: with left 50 and
// width 400, 0.25 lands on pixel 150.
Point notePoint(const Rect& plot, float fx, float fy) {
  return {plot.left + static_cast<int>(std::lround(fx * plot.width())),
          plot.top + static_cast<int>(std::lround(fy * plot.height()))};
}

// The text box of a note: character width × characters of the whole text, line height × lines.
Rect noteBox(const Rect& plot, const Note& n, Size cell) {
  // The count includes the line break characters, so the box of a note with several lines is wider
  // than its text. "AB\r\nCD" has 6 characters and 2 lines, which makes 48 by 32 with a cell of 8
  // by 16.
  const Point at = notePoint(plot, n.textX, n.textY);
  const int lines = static_cast<int>(noteLines(n.text).size());
  return {at.x, at.y, at.x + cell.cx * static_cast<int>(n.text.size()), at.y + cell.cy * lines};
}

// A text that is empty or only one or two line breaks deletes the note.
bool deletesNote(std::u16string_view text) {
  return text.empty() || text == u"\r\n" || text == u"\r\n\r\n" || text == u"\n" || text == u"\n\n";
}

// Puts a carriage return before each line feed that lacks one: "a\nb" becomes "a\r\nb", and
// existing pairs stay as they are.
std::u16string withCrLf(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

const DialogTemplate& noteTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = NoteDialogId;
    t.caption = u"Edit note for graphic";
    t.size = {240, 120};
    t.controls.push_back({NoteEditId, ControlKind::MultiEdit, u"", {8, 8, 232, 90}});
    t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {110, 98, 166, 114}});
    t.controls.push_back({IdCancel, ControlKind::Button, u"Cancel", {174, 98, 230, 114}});
    return t;
  }();
  return templ;
}

// Writes to the caller's text only when OK is accepted, so Cancel leaves it as it was. The text
// must outlive the dialog, since only a reference is held.
class NoteProcedure final : public DialogProcedure {
 public:
  NoteProcedure(std::u16string& text, std::size_t room, std::function<void()> noRoom)
      : text_(text), room_(room), noRoom_(std::move(noRoom)) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(NoteEditId, text_);
    ctx.setFocus(NoteEditId);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdOk) {
      std::u16string t = withCrLf(ctx.text(NoteEditId));
      // The cut comes after the line breaks are completed, because that step can lengthen the
      // text.
      if (t.size() > NoteTextLimit) t.resize(NoteTextLimit);
      // A note needs one unit more than its text: with a room of 10, 9 characters fit and 10 do
      // not. A text that deletes the note needs no room and passes.
      if (!deletesNote(t) && t.size() + 1 > room_) {
        noRoom_();
        return;  // the dialog stays
      }
      text_ = std::move(t);
      ctx.end(IdOk);
    } else if (control == IdCancel) {
      ctx.end(IdCancel);
    }
  }

 private:
  std::u16string& text_;
  std::size_t room_;
  std::function<void()> noRoom_;
};

}  // namespace

const DialogTemplate& noteDialogTemplate() { return noteTemplate(); }

// Each used note costs its length plus one, so texts of 10 and 20 characters take 32. The note at
// index except is left out, as its old text gives way to the new one; -1 leaves out none.
std::size_t notePoolUsed(const PresentationWindow& w, int except) {
  std::size_t used = 0;
  for (int i = 0; i < MaxNotes; ++i)
    if (w.notes[static_cast<std::size_t>(i)].used && i != except) used += w.notes[static_cast<std::size_t>(i)].text.size() + 1;
  return used;
}

int noteCount(const PresentationWindow& w) {
  return static_cast<int>(std::count_if(w.notes.begin(), w.notes.end(), [](const Note& n) { return n.used; }));
}

void removeNotes(PresentationWindow& w) { w.notes = {}; }

Size drawNotes(Canvas& canvas, const PresentationWindow& w, const Rect& plot, const Font& font) {
  canvas.setFont(font);
  canvas.setTextColor(Black);
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setBackground({255, 255, 255}, false);
  canvas.setPen({PenStyle::Solid, 1, Black});
  const Size cell = canvas.textExtent(u"0");
  const int lineHeight = cell.cy;
  for (const Note& n : w.notes) {
    // Used notes stand without gaps at the front of the array, so the first free slot ends the
    // list. noteEdit keeps it so when it deletes.
    if (!n.used) break;
    const Point at = notePoint(plot, n.textX, n.textY);
    const auto lines = noteLines(n.text);
    // At most three lines are drawn, though the text may hold more.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, lines.size()); ++i)
      canvas.textOut({at.x, at.y + static_cast<int>(i) * lineHeight}, lines[i]);
    const Point anchor = notePoint(plot, n.anchorX, n.anchorY);
    // Compared in pixels after rounding, so no line is drawn for a new note, whose text and anchor
    // coincide.
    if (!(anchor == at)) {
      canvas.moveTo(at);
      canvas.lineTo(anchor);
    }
  }
  return cell;
}

// Returns true only when the dialog ended with OK; text then holds the new words, which may be
// ones that delete the note, so callers check for that.
bool GraphInteraction::editNoteText(std::u16string& text, const PresentationWindow& w, int except) {
  const std::size_t room = NotePoolUnits - notePoolUsed(w, except);
  NoteProcedure procedure(text, room, [this] { error(NoteNoRoom); });
  return lang::runDialog(env_.ui, env_.language, noteTemplate(), procedure) == IdOk;
}

int GraphInteraction::note() {
  if (anyMode()) return -1;
  PresentationWindow* w = activeGraph();
  if (!w) return error(NoteNotOnGraph);
  if (noteCount(*w) >= MaxNotes) return error(NoteNoRoom);
  if (!w->graph.drawn) return -1;
  note_ = {.placing = true};
  confine(w->graph.plot);
  setCursor(CursorShape::Text);
  return 0;
}

void GraphInteraction::noteEnd() {
  note_ = {};
  confine(std::nullopt);
  setCursor(CursorShape::Arrow);
}

void GraphInteraction::placeNote(Point p) {
  // The mode ends before the dialog opens, so the pointer is free to reach it.
  noteEnd();
  PresentationWindow* w = activeGraph();
  if (!w) return;
  std::u16string text;
  if (!editNoteText(text, *w, -1) || deletesNote(text)) return;
  const Rect& plot = w->graph.plot;
  // As the used notes have no gaps, their count is also the index of the first free slot.
  const int slot = noteCount(*w);
  if (slot >= MaxNotes) return;
  ws_.undo->recordCommand(ws_, CmdNote, slot);
  Note& n = w->notes[static_cast<std::size_t>(slot)];
  // Both points start at the same place. With top 20 and height 300, a click at y = 176 is lifted
  // to 170 and stored as 0.5.
  n.textX = n.anchorX = static_cast<float>(double(p.x - plot.left) / plot.width());
  n.textY = n.anchorY = static_cast<float>(double(p.y - NoteLift - plot.top) / plot.height());
  n.text = std::move(text);
  n.used = true;
  invalidateActive();
}

bool GraphInteraction::noteEdit(const MouseEvent& e) {
  if (anyMode()) return false;
  PresentationWindow* w = activeGraph();
  if (!w || !w->graph.drawn) return false;
  const Rect& plot = w->graph.plot;
  const Size cell = w->graph.noteCell;
  for (int i = 0; i < MaxNotes && w->notes[static_cast<std::size_t>(i)].used; ++i) {
    Note& n = w->notes[static_cast<std::size_t>(i)];
    const Rect box = noteBox(plot, n, cell);
    if (!box.contains(e.position)) continue;
    // The dialog works on a copy, so the note is unchanged until the undo record is taken. Passing
    // i gives the note its own old space back when the room is computed.
    std::u16string text = n.text;
    if (!editNoteText(text, *w, i)) return true;
    ws_.undo->recordCommand(ws_, CmdNote, i);
    if (deletesNote(text)) {
      // The later notes move down one place and the last slot is emptied, which keeps the used
      // ones together at the front.
      std::move(w->notes.begin() + i + 1, w->notes.end(), w->notes.begin() + i);
      w->notes.back() = Note{};
    } else {
      n.text = std::move(text);
    }
    invalidateWindow(ws_, ws_.active);
    return true;
  }
  return false;
}

// Works in two presses: the first picks a text or an anchor and holds the pointer in the plot, the
// second drops it. The picked case has to come first, since anyMode() is true while a note is
// held.
bool GraphInteraction::notePress(const MouseEvent& e) {
  PresentationWindow* w = activeGraph();
  if (!w || !w->graph.drawn) return false;
  const Rect& plot = w->graph.plot;
  if (note_.picked >= 0) {
    // The second press puts the picked text or anchor where the pointer is.
    Note& n = w->notes[static_cast<std::size_t>(note_.picked)];
    const float fx = static_cast<float>(double(e.position.x - plot.left) / plot.width());
    const float fy = static_cast<float>(double(e.position.y - plot.top) / plot.height());
    ws_.undo->recordCommand(ws_, CmdNote, note_.picked);
    if (note_.anchorPicked) {
      n.anchorX = fx;
      n.anchorY = fy;
    } else {
      n.textX = fx;
      n.textY = fy;
    }
    noteEnd();
    invalidateWindow(ws_, ws_.active);
    return true;
  }
  if (anyMode() || !plot.contains(e.position)) return false;
  const Size cell = w->graph.noteCell;
  for (int i = 0; i < MaxNotes && w->notes[static_cast<std::size_t>(i)].used; ++i) {
    const Note& n = w->notes[static_cast<std::size_t>(i)];
    const Point anchor = notePoint(plot, n.anchorX, n.anchorY);
    const bool onText = noteBox(plot, n, cell).contains(e.position);
    const bool onAnchor = std::abs(anchor.x - e.position.x) <= 3 && std::abs(anchor.y - e.position.y) <= 3;
    if (!onText && !onAnchor) continue;
    note_.picked = i;
    // The text wins where both are hit, as on a new note, whose anchor lies at the corner of its
    // box. The anchor can then be picked from the 3 pixels outside the box.
    note_.anchorPicked = !onText;
    confine(plot);
    setCursor(onText ? CursorShape::SizeAll : CursorShape::Cross);
    return true;
  }
  return false;
}

}  // namespace korva::presentation
