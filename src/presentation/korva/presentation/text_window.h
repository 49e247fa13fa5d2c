// Text, document and picture windows: "&Text", "&Document", "&Picture", the document
// definition editor with its KRD files, and the renderers of text and picture windows.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korva/canvas.h"
#include "korva/dialog.h"
#include "korva/image_decoder.h"
#include "korva/lang/language.h"
#include "korva/presentation/workspace.h"
#include "korva/series/file_dialog.h"
#include "korva/user_interface.h"

namespace korva::presentation {

enum : int {
  InputTextNarrowDialogId = 198,
  InputTextWideDialogId = 199,
  InputTextEditId = 1980,
  DocumentDialogId = 157,
  DocumentNameLabelId = 1570,
  DocumentNameId = 1571,
  DocumentTextLabelId = 1572,
  DocumentTextId = 1573,
  DocumentHelpContext = 430,
};

enum TextMessage : int {
  CannotOpenText = 2,
  TextHasTabs = 24,
  TextTooLarge = 38,
  DocumentBadName = 1,
  DocumentNotOverwritten = 31,
  DocumentNotCreated = 37,
};

inline constexpr std::size_t MaxInputText = 3999;      // characters, besides the terminating zero
inline constexpr std::size_t MaxDocumentEdit = 2000;   // characters of the editor
inline constexpr std::size_t DocumentReadLimit = 4000;  // bytes taken from a document file
inline constexpr std::size_t DocumentLineLength = 60;
inline constexpr int DocumentLines = 10;

const DialogTemplate& inputTextTemplate(int dialogId);  // 198 or 199
const DialogTemplate& documentTemplate();

// The "Input text" dialog in its narrow form (198) or its wide form (199).
int inputTextDialogId(int layout, int window);
// What a window holds before a text is too large for it.
int charactersPerLine(int layout, int window);
int documentLineLimit(int layout, int window);

// Characters before a line feed, a carriage return before it not counted.
std::size_t longestLine(std::u16string_view text);
std::size_t lineCount(std::u16string_view text);

// The text a window's primary buffer holds, up to a terminating zero.
std::u16string windowText(const PresentationWindow& w);

// A document file's text: at most 4000 bytes, UTF-16LE, or 8-bit characters widened when the
// bytes do not look like UTF-16.
std::u16string decodeDocument(std::span<const std::uint8_t> bytes);
// The file's image: at most 10 lines of at most 60 characters, a longer line continued on the next.
std::vector<std::uint8_t> encodeDocument(std::u16string_view text);
// `stem` + ".KRD" (either case), else + ".DOC"; nullopt when none can be read.
std::optional<std::u16string> readDocument(const std::filesystem::path& stem);

// The lines the text renderer draws into a window of `width` pixels from its text start,
// at most `maxLines` of them.
std::vector<std::u16string> wrapText(Canvas& canvas, std::u16string_view text, int width, int maxLines);
// Draws text windows (kind 'T').
void drawTextWindow(Canvas& canvas, const Workspace& ws, int window);
WindowRenderer textRenderer();
// The picture scaled to 90 % of the window where it is the tighter side, centred.
Rect pictureRect(const Rect& window, int pictureWidth, int pictureHeight);
// Draws kinds 'B' and 'J', decoded from the window's buffer (nothing without a decoder).
WindowRenderer pictureRenderer(std::function<ImageDecoder*()> decoder);

struct TextCommandEnv {
  Workspace& ws;
  series::FileChoiceEnv& files;
  UserInterface& ui;
  const lang::Language& language;
  const lang::MessageFile& messages;
  std::uint8_t legendMode = 1;  // the option "x/y- Legend"
};

// Each returns 0 when it changed the window, -1 when cancelled or nothing happened.
int showText(TextCommandEnv& env);
int showDocument(TextCommandEnv& env);
int showPicture(TextCommandEnv& env);
// The document definition editor: new (empty) or an existing document chosen first.
int editDocument(TextCommandEnv& env, bool modify);
// The editor on a document file wherever it lies; it is written back there.
int editDocumentFile(TextCommandEnv& env, const std::filesystem::path& file);

}  // namespace korva::presentation
