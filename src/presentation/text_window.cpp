/*
 * Puts typed text, documents and pictures into presentation windows, edits document files and
 * draws the results. The show functions get their input from a dialog or a file, record an undo
 * step, then store bytes in the active window's primary buffer, set its kind and invalidate it;
 * the renderers later turn those bytes into lines or an image. Leaving a dialog by Cancel returns
 * before the undo step, so the window stays as it was. Text crosses into and out of edit controls
 * through toEditText and fromEditText.
 */
#include "korva/presentation/text_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <system_error>

#include "korva/files.h"
#include "korva/presentation/graph_render.h"
#include "korva/presentation/undo_ring.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

constexpr int DeleteTextQuestion = 2, FileExistsQuestion = 3;
constexpr std::size_t RendererChunkUnits = 150;  // 300 bytes of the buffer per line at most

bool inList(int v, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Hands the message number back so a caller can return it as its own result; where the result is
// ignored, the message is just a notice.
int fail(TextCommandEnv& env, int message, std::u16string_view detail = {}) {
  lang::showError(env.ui, env.language, env.messages, message, detail);
  return message;
}

// The terminator is one zero unit, two bytes. windowText accepts buffers with or without it.
std::vector<std::uint8_t> utf16Bytes(std::u16string_view text, bool terminated) {
  std::vector<std::uint8_t> out;
  out.reserve(2 * text.size() + 2);
  appendUtf16Le(out, text);
  if (terminated) out.insert(out.end(), {0, 0});
  return out;
}

// The edit control shows lines ended by LF; windows and files keep CR LF.
std::u16string toEditText(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text)
    if (c != u'\r') out += c;
  return out;
}
// Drops each CR and puts one before each LF, so mixed line ends come out alike and CR is never
// doubled: a, LF, b, CR LF becomes a, CR LF, b, CR LF.
std::u16string fromEditText(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') continue;
    if (text[i] == u'\n') out += u'\r';
    out += text[i];
  }
  return out;
}

// Guesses from the bytes alone. An odd length rules UTF-16 out and a leading FF FE settles it;
// otherwise the high and low bytes decide. 41 00 42 00 passes, having zero high bytes and no zero
// low byte, while 41 42 43 44 fails both tests.
bool looksLikeUtf16(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b.size() % 2) return false;
  if (b[0] == 0xFF && b[1] == 0xFE) return true;
  bool oddZero = false, evenZero = false, sameHigh = true;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    evenZero |= b[i] == 0;
    oddZero |= b[i + 1] == 0;
    sameHigh &= b[i + 1] == b[1];
  }
  // Latin text has zero high bytes; a text of one alphabet (Greek, Cyrillic) shares a small
  // one, which as an 8-bit character would be a control code.
  return (oddZero && !evenZero) || (sameHigh && b[1] != 0 && b[1] <= 0x05);
}

bool chooseFile(TextCommandEnv& env, char kind) {
  const int rc = env.files.standardDialogs ? series::selectFileStandard(env.files, kind) : series::selectFile(env.files, kind);
  return rc == 0;
}

PresentationWindow& activeWindow(Workspace& ws) { return ws.windows[static_cast<std::size_t>(ws.active)]; }

// The name without its extension, in the directory it was chosen from.
std::filesystem::path documentStem(const std::filesystem::path& dir, std::u16string_view name) {
  // The first dot ends the name, not the last one, so a.b.krd gives the stem a.
  return dir / std::filesystem::path(toUtf8(name.substr(0, name.find(u'.'))));
}

// Writes the caller's string on OK alone, so it is unchanged after Cancel. It is held by reference
// and must outlive the dialog.
class InputTextProcedure final : public DialogProcedure {
 public:
  InputTextProcedure(std::u16string initial, std::u16string& result) : initial_(std::move(initial)), result_(result) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(InputTextEditId, toEditText(initial_));
    ctx.setFocus(InputTextEditId);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdOk) {
      // Cut after the line ends are restored, so each line break uses two units of the limit.
      result_ = fromEditText(ctx.text(InputTextEditId)).substr(0, MaxInputText);
      ctx.end(IdOk);
    } else if (control == IdCancel) {
      ctx.end(IdCancel);
    }
  }

 private:
  std::u16string initial_;
  std::u16string& result_;
};

// Saves the document itself when OK is clicked. The dialog ends with IdOk after a successful
// write; a bad name, a refused overwrite or a failed write shows a message and returns with the
// dialog still open, so the typed text is not lost.
class DocumentProcedure final : public DialogProcedure {
 public:
  // `directory`: where the document is written, the format directory unless it came from elsewhere.
  DocumentProcedure(TextCommandEnv& env, std::u16string name, std::u16string text, bool modify,
                    std::filesystem::path directory)
      : env_(env), name_(std::move(name)), text_(std::move(text)), modify_(modify), directory_(std::move(directory)) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(DocumentNameId, name_);
    ctx.setText(DocumentTextId, toEditText(text_));
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdCancel) return ctx.end(IdCancel);
    if (control == IdHelp) return env_.ui.showHelp(env_.language.effective(), DocumentHelpContext);
    if (control != IdOk) return;
    const std::u16string name = ctx.text(DocumentNameId);
    // The extension is appended below, so a dot is refused, and a slash could name another
    // directory.
    if (name.empty() || name.find(u'.') != std::u16string::npos || name.find(u'/') != std::u16string::npos) {
      fail(env_, DocumentBadName, name);
      return;
    }
    const std::filesystem::path path =
        existingExtensionCase(directory_ / std::filesystem::path(toUtf8(name + u".KRD")));
    std::error_code ec;
    // The question is asked for a new document alone. Any answer but 1, a negative one included,
    // leaves the existing file untouched.
    if (!modify_ && std::filesystem::exists(path, ec) &&
        yesNoQuestion(env_.ui, env_.language, env_.language.text(lang::Block::QuestionTexts, FileExistsQuestion), 0) != 1) {
      fail(env_, DocumentNotOverwritten);
      return;
    }
    // Here the limit applies to the text as the edit control returns it, before CRs are added.
    const std::u16string text = fromEditText(ctx.text(DocumentTextId).substr(0, MaxDocumentEdit));
    if (!atomicReplace(path, encodeDocument(text))) {
      fail(env_, DocumentNotCreated, name);
      return;
    }
    ctx.end(IdOk);
  }

 private:
  TextCommandEnv& env_;
  std::u16string name_, text_;
  bool modify_;
  std::filesystem::path directory_;
};

// The variants share their height and differ in width. Buttons are placed from the right edge: at
// width 180, OK spans 60 to 114 and Cancel 119 to 173.
DialogTemplate makeInputTextTemplate(int id) {
  const bool narrow = id == InputTextNarrowDialogId;
  const int w = narrow ? 180 : 340, editH = 120;
  return DialogTemplate{id, u"Input text", {w, editH + 34},
                        {{InputTextEditId, ControlKind::MultiEdit, u"", {7, 7, w - 7, 7 + editH}},
                         {IdOk, ControlKind::DefaultButton, u"OK", {w - 120, editH + 14, w - 66, editH + 28}},
                         {IdCancel, ControlKind::Button, u"Cancel", {w - 61, editH + 14, w - 7, editH + 28}}}};
}

}  // namespace

const DialogTemplate& inputTextTemplate(int dialogId) {
  static const DialogTemplate narrow = makeInputTextTemplate(InputTextNarrowDialogId);
  static const DialogTemplate wide = makeInputTextTemplate(InputTextWideDialogId);
  return dialogId == InputTextNarrowDialogId ? narrow : wide;
}

const DialogTemplate& documentTemplate() {
  static const DialogTemplate t{DocumentDialogId, u"Document definition", {300, 200},
                                {{DocumentNameLabelId, ControlKind::Label, u"Filename:", {7, 7, 80, 17}},
                                 {DocumentNameId, ControlKind::Edit, u"", {85, 6, 230, 18}},
                                 {DocumentTextLabelId, ControlKind::Label, u"Document:", {7, 24, 80, 34}},
                                 {DocumentTextId, ControlKind::MultiEdit, u"", {7, 36, 293, 172}},
                                 {IdOk, ControlKind::DefaultButton, u"OK", {127, 180, 177, 194}},
                                 {IdCancel, ControlKind::Button, u"Cancel", {185, 180, 235, 194}},
                                 {IdHelp, ControlKind::Button, u"Help", {243, 180, 293, 194}}}};
  return t;
}

// Layouts 4 to 7 are narrow for every window, while 8, 10 and 12 depend on the window: in layout
// 12, window 0 is wide and windows 1 to 4 are narrow.
int inputTextDialogId(int layout, int window) {
  const bool narrow = (layout >= 4 && layout <= 7) || (layout == 8 && window <= 1) || (layout == 10 && window == 1) ||
                      (layout == 12 && window >= 1 && window <= 4);
  return narrow ? InputTextNarrowDialogId : InputTextWideDialogId;
}

// The show functions use this figure to decide on a warning; it cuts nothing, and wrapText goes by
// measured width instead. Layouts not named here get 125.
int charactersPerLine(int layout, int window) {
  if (inList(layout, {5, 7})) return 40;
  if (layout == 8) return window == 2 ? 80 : 40;
  if (inList(layout, {4, 6})) return 60;
  if (layout == 12) return window == 0 ? 125 : 60;
  return 125;
}

// Tested in showDocument for a warning; showText checks the line length alone.
int documentLineLimit(int layout, int window) {
  if (inList(layout, {1, 4, 5})) return 24;
  if (layout == 8 && window == 2) return 24;
  if (inList(layout, {3, 12})) return 12;
  if (layout == 11 && window == 0) return 14;
  return 20;
}

// Counts units without the line end: ab, CR LF, cde gives 3. After a final LF the loop runs once
// more on an empty line, and the break is what ends it.
std::size_t longestLine(std::u16string_view text) {
  std::size_t longest = 0, start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find(u'\n', start);
    const std::size_t end = lf == std::u16string_view::npos ? text.size() : lf;
    std::size_t n = end - start;
    if (n > 0 && text[end - 1] == u'\r') --n;
    longest = std::max(longest, n);
    if (lf == std::u16string_view::npos) break;
    start = lf + 1;
  }
  return longest;
}

std::size_t lineCount(std::u16string_view text) { return splitLines(text).size(); }

// Stops at the first zero unit, which drops the terminator showText stores; a buffer without one
// is taken whole.
std::u16string windowText(const PresentationWindow& w) {
  std::u16string text = fromUtf16Le(w.primary);
  return text.substr(0, text.find(u'\0'));
}

// The cut comes before the encoding is guessed, so bytes past the limit have no say in it.
std::u16string decodeDocument(std::span<const std::uint8_t> bytes) {
  bytes = bytes.first(std::min(bytes.size(), DocumentReadLimit));
  return looksLikeUtf16(bytes) ? fromUtf16Le(bytes) : widen(bytes);
}

// Fits the text into at most DocumentLines lines of DocumentLineLength units. A longer line
// carries on in the next one: were the length 5, abcdefg would become abcde and fg. Text beyond
// the last line is left out, and the result is UTF-16 without a terminator.
std::vector<std::uint8_t> encodeDocument(std::u16string_view text) {
  std::u16string out;
  std::size_t pos = 0;
  for (int line = 0; line < DocumentLines && pos < text.size(); ++line) {
    const std::size_t lf = text.find(u'\n', pos);
    const std::size_t limit = pos + DocumentLineLength;
    std::size_t end;
    // An LF exactly at the limit still ends a line that fits, since the units before it number no
    // more than DocumentLineLength.
    if (lf != std::u16string_view::npos && lf <= limit) {
      end = lf;
      std::u16string_view l = text.substr(pos, end - pos);
      if (!l.empty() && l.back() == u'\r') l.remove_suffix(1);
      out += l;
      pos = lf + 1;
    } else {
      end = std::min(limit, text.size());
      std::u16string_view l = text.substr(pos, end - pos);
      // A line cut just before its CR: the CR is no character of the line.
      if (!l.empty() && l.back() == u'\r') l.remove_suffix(1);
      out += l;
      pos = end;
      // A line end directly after a full line belongs to that line. Left in place, it would
      // produce an extra empty line.
      if (text.substr(pos, 2) == u"\r\n") pos += 2;
      else if (text.substr(pos, 1) == u"\n") pos += 1;
    }
    // Written when text remains and another line is allowed, so one line end at the very end of
    // the input is dropped.
    if (pos < text.size() && line + 1 < DocumentLines) out += u"\r\n";
  }
  return utf16Bytes(out, false);
}

// Tries the extensions in order and takes the first file that can be read, so a .KRD file wins
// over a .DOC with the same stem. The extension is appended to the stem, which must not carry one
// already.
std::optional<std::u16string> readDocument(const std::filesystem::path& stem) {
  for (const char* ext : {".KRD", ".krd", ".DOC", ".doc"}) {
    std::filesystem::path p = stem;
    p += ext;
    if (auto bytes = readFile(p)) return decodeDocument(*bytes);
  }
  return std::nullopt;
}

// Measures with the font currently set on the canvas, so the caller has to select it first. Each
// round takes one line from pos and moves past what it used; empty text gives no lines.
std::vector<std::u16string> wrapText(Canvas& canvas, std::u16string_view text, int width, int maxLines) {
  text = text.substr(0, text.find(u'\0'));
  std::vector<std::u16string> lines;
  std::size_t pos = 0;
  auto fits = [&](std::u16string_view s) { return canvas.textExtent(s).cx < width; };
  while (pos < text.size() && static_cast<int>(lines.size()) < maxLines) {
    std::u16string line(text.substr(pos, RendererChunkUnits));
    const std::size_t lf = line.find(u'\n');
    // The LF stays in the line so that pos moves past it. Swapping it and any CR for blanks keeps
    // the length, so indices in line still match those in text.
    if (lf != std::u16string::npos) line.resize(lf + 1);
    std::replace(line.begin(), line.end(), u'\r', u' ');
    std::replace(line.begin(), line.end(), u'\n', u' ');
    std::size_t n = line.size(), dropped = 0;
    if (!fits(line)) {
      std::size_t cut = std::u16string::npos;
      // Tries the blanks from the right. One at index 0 is passed over, since breaking there would
      // give an empty line.
      for (std::size_t b = line.rfind(u' '); b != std::u16string::npos && b > 0; b = line.rfind(u' ', b - 1)) {
        if (fits(std::u16string_view(line).substr(0, b))) {
          cut = b;
          break;
        }
      }
      if (cut != std::u16string::npos) {
        // The blank at the break is skipped, not drawn: if one two fits but one two three does
        // not, n is 7 and pos moves on by 8, to three.
        n = cut;
        dropped = 1;
      } else {
        // No blank to break at: as many characters as fit, one at least so the text moves on.
        while (n > 1 && !fits(std::u16string_view(line).substr(0, n))) --n;
      }
    }
    lines.push_back(line.substr(0, n));
    pos += n + dropped;
  }
  return lines;
}

void drawTextWindow(Canvas& canvas, const Workspace& ws, int window) {
  const PresentationWindow& w = ws.windows[static_cast<std::size_t>(window)];
  const int h = static_cast<int>(std::trunc(9 * fontScale(ws.area.height())));
  // With a height of 0 the loop that counts fitting lines would never end.
  if (h <= 0) return;
  canvas.setFont(graphFont(h));
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setTextColor({0, 0, 0});
  canvas.setBackground({255, 255, 255}, false);
  const int c = canvas.textExtent(u"W").cx;
  const Rect& r = w.rect;
  const int x = r.left + static_cast<int>(std::trunc(0.8 * c));
  int y = r.top + 3;
  // Counts the lines that end above the bottom edge: with y at 3, h of 10 and the bottom at 34,
  // the third ends at 33 and the fourth does not fit.
  int fitting = 0;
  while (y + (fitting + 1) * h < r.bottom) ++fitting;
  for (const std::u16string& line : wrapText(canvas, windowText(w), r.right - x, fitting)) {
    canvas.textOut({x, y}, line);
    y += h;
  }
}

WindowRenderer textRenderer() {
  return [](Canvas& canvas, Workspace& ws, int window, bool) { drawTextWindow(canvas, ws, window); };
}

// Scales the picture, up or down, to nine tenths of the window in the tighter direction and
// centres it. A 400 by 100 picture in a 200 by 200 window at the origin gets a scale of 0.45, so
// 180 by 45 at left 10, top 77. An empty picture returns early, before the division.
Rect pictureRect(const Rect& window, int pictureWidth, int pictureHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0) return {};
  const double s = std::min(0.9 * window.width() / pictureWidth, 0.9 * window.height() / pictureHeight);
  const int w = static_cast<int>(std::trunc(pictureWidth * s)), h = static_cast<int>(std::trunc(pictureHeight * s));
  const int left = window.left + (window.width() - w) / 2, top = window.top + (window.height() - h) / 2;
  return {left, top, left + w, top + h};
}

WindowRenderer pictureRenderer(std::function<ImageDecoder*()> decoder) {
  // Decoding a large picture on every paint would be slow: each window keeps its last one.
  struct Decoded {
    std::vector<std::uint8_t> bytes;
    std::optional<Image> image;
  };
  // Held by a shared pointer so that copies of the returned renderer use the same cache.
  auto cache = std::make_shared<std::array<Decoded, MaxWindows>>();
  return [decoder = std::move(decoder), cache](Canvas& canvas, Workspace& ws, int window, bool) {
    const PresentationWindow& w = ws.windows[static_cast<std::size_t>(window)];
    Decoded& d = (*cache)[static_cast<std::size_t>(window)];
    // Comparing the bytes themselves notices a new picture without any signal from showPicture.
    // Bytes that failed to decode are remembered too and not tried again, except for an empty
    // buffer, which is tried at each paint while there is no image.
    if (d.bytes != w.primary || (!d.image && d.bytes.empty())) {
      d.bytes = w.primary;
      d.image.reset();
      if (ImageDecoder* dec = decoder ? decoder() : nullptr) d.image = dec->decode(d.bytes);
    }
    if (d.image) canvas.drawImage(pictureRect(w.rect, d.image->width, d.image->height), *d.image);
  };
}

int showText(TextCommandEnv& env) {
  Workspace& ws = env.ws;
  PresentationWindow& w = activeWindow(ws);
  std::u16string initial;
  if (w.kind == WindowKind::Text || w.kind == WindowKind::Statistics) {
    // A negative answer gives up, 0 brings the present text into the dialog for editing, and any
    // other answer starts with an empty one.
    const int answer = yesNoQuestion(env.ui, env.language, env.language.text(lang::Block::QuestionTexts, DeleteTextQuestion), 0);
    if (answer < 0) return -1;
    if (answer == 0) initial = windowText(w);
  }
  std::u16string text;
  InputTextProcedure procedure(initial, text);
  if (lang::runDialog(env.ui, env.language, inputTextTemplate(inputTextDialogId(ws.layout, ws.active)), procedure) != IdOk)
    return -1;
  ws.undo->recordCommand(ws, CmdDocument);
  // An empty result leaves the window's content and kind as they are.
  if (!text.empty()) {
    w.graph.main = {};
    w.graph.overlay = {};
    w.primary = utf16Bytes(text, true);
    w.kind = WindowKind::Text;
    // Both messages are notices: the text is already stored and the command still returns 0.
    if (text.find(u'\t') != std::u16string::npos) fail(env, TextHasTabs);
    if (longestLine(text) > static_cast<std::size_t>(charactersPerLine(ws.layout, ws.active))) fail(env, TextTooLarge);
  }
  invalidateWindow(ws, ws.active);
  return 0;
}

int showDocument(TextCommandEnv& env) {
  if (!chooseFile(env, 'D')) return -1;
  const series::FileSelection& f = env.files.files;
  Workspace& ws = env.ws;
  // A document that cannot be read shows as an empty text.
  const std::u16string text = readDocument(documentStem(f.formatDir, f.documentName)).value_or(u"");
  // Recorded before the first change to the window, so that undo can bring back what it showed.
  ws.undo->recordCommand(ws, CmdDocument);
  PresentationWindow& w = activeWindow(ws);
  w.graph.main = {};
  w.graph.overlay = {};
  w.primary = utf16Bytes(text, false);
  w.kind = WindowKind::Text;
  w.graph.legendMode = env.legendMode;
  w.graph.marksShown = false;
  w.graph.smoothed = false;
  w.graph.spotMarkCount = 0;
  w.graph.zoomLevel = 0;
  w.graph.zoomed = false;
  w.drawn = false;
  if (longestLine(text) > static_cast<std::size_t>(charactersPerLine(ws.layout, ws.active)) ||
      lineCount(text) > static_cast<std::size_t>(documentLineLimit(ws.layout, ws.active)))
    fail(env, TextTooLarge);
  invalidateWindow(ws, ws.active);
  return 0;
}

int showPicture(TextCommandEnv& env) {
  if (!chooseFile(env, 'B')) return -1;
  Workspace& ws = env.ws;
  const std::filesystem::path path = env.files.files.picturePath;
  // Read first: a file that cannot be opened changes nothing and leaves no undo step.
  auto bytes = readFile(path);
  if (!bytes) return -1;
  ws.undo->recordCommand(ws, CmdPicture);
  PresentationWindow& w = activeWindow(ws);
  w.graph.main = {};
  w.graph.overlay = {};
  w.primary = std::move(*bytes);
  const std::u16string name = path.u16string();
  // The name decides the kind, not the content: .bmp in any letter case is a Bitmap and everything
  // else a Jpeg. pictureRenderer hands the bytes to the decoder without looking at the kind.
  const bool bitmap = name.size() >= 4 && equalsIgnoreCase(std::u16string_view(name).substr(name.size() - 4), u".bmp");
  w.kind = bitmap ? WindowKind::Bitmap : WindowKind::Jpeg;
  w.drawn = false;
  invalidateWindow(ws, ws.active);
  return 0;
}

// With modify set, the user picks a document and its text is loaded; otherwise both fields start
// empty. A document that cannot be read opens as empty text, whereas editDocumentFile reports it
// and shows no dialog.
int editDocument(TextCommandEnv& env, bool modify) {
  std::u16string name, text;
  if (modify) {
    if (!chooseFile(env, 'D')) return -1;
    const series::FileSelection& f = env.files.files;
    if (series::checkFileKind('D', f.documentName) != 0) return fail(env, 122, f.documentName);
    name = f.documentName.substr(0, f.documentName.find(u'.'));
    text = readDocument(documentStem(f.formatDir, f.documentName)).value_or(u"");
  }
  DocumentProcedure procedure(env, name, text, modify, env.files.files.formatDir);
  return lang::runDialog(env.ui, env.language, documentTemplate(), procedure) == IdOk ? 0 : -1;
}

int editDocumentFile(TextCommandEnv& env, const std::filesystem::path& file) {
  const std::u16string fileName = fromUtf8(file.filename().string());
  const std::u16string name = fileName.substr(0, fileName.find(u'.'));
  const auto bytes = readFile(file, DocumentReadLimit);
  if (!bytes) return fail(env, CannotOpenText, fileName);
  // Saving goes to the file's own directory instead of the format directory, and passing true for
  // modify means no overwrite question.
  DocumentProcedure procedure(env, name, decodeDocument(*bytes), true, file.parent_path());
  return lang::runDialog(env.ui, env.language, documentTemplate(), procedure) == IdOk ? 0 : -1;
}

}  // namespace korva::presentation
