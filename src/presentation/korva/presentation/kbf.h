// Graph descriptions and their KBF files: the current 3268-byte layout (read and written)
// and three older layouts told apart by their size (read only).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "korva/debug_log.h"

namespace korva::presentation {

inline constexpr std::size_t KbfSize = 3268;
inline constexpr std::size_t KbfCurveSize = 244;
inline constexpr std::size_t KbfCurvesOffset = 340;
inline constexpr int KbfCurves = 12;
inline constexpr std::size_t KbfTextUnits = 51;     // title and labels
inline constexpr std::size_t KbfFormulaUnits = 65;  // formulas
static_assert(KbfCurvesOffset + KbfCurves * KbfCurveSize == KbfSize);

inline constexpr std::uint8_t KbfVersionLetter = 'P';
inline constexpr int ColourCount = 15;  // colour indexes a description may use
inline constexpr int PenStyleCount = 5;
inline constexpr int MaxPenWidth = 6;

struct CurveDescription {
  std::u16string label;
  std::u16string formula;  // empty: no curve
  std::uint8_t reserved = 0;
  std::uint8_t colour = 0;
  std::uint32_t style = 0;  // solid, dash, dot, dash-dot, dash-dot-dot
  std::uint32_t width = 0;  // 0 is read as 1
  bool operator==(const CurveDescription&) const = default;
};

// The working description, field for field the current KBF layout.
struct GraphDescription {
  std::uint8_t version = KbfVersionLetter;
  std::uint8_t unitsFlag = 0;  // show the channel units on the y axis
  std::array<std::uint8_t, 3> reserved{};
  std::u16string title;
  std::u16string xLabel;
  std::u16string xFormula;
  std::array<CurveDescription, KbfCurves> curves{};
  bool operator==(const GraphDescription&) const = default;

  // Records with a formula, counted from record 0 up to the first without.
  int curveCount() const;
  void clear() { *this = GraphDescription{}; }
};

std::array<std::uint8_t, KbfSize> encodeKbf(const GraphDescription& d);
GraphDescription decodeKbf(std::span<const std::uint8_t, KbfSize> image);

enum KbfError : int {
  KbfBadName = 1,
  KbfNotOverwritten = 31,
  KbfBadXFormula = 32,
  KbfBadCurve = 33,
  KbfBadColour = 34,
  KbfCannotOpen = 46,
  KbfUnknownSize = 47,
  KbfNewerVersion = 127,
};

// Takes the bytes of a KBF file (at most the first 3268 count) into `working`; the older
// layouts leave the fields they lack as they were. 0, 47 or 127 (working untouched then).
int readKbfBytes(std::span<const std::uint8_t> bytes, GraphDescription& working, DebugLog& log);
// Read description: 0, 46, 47 or 127.
int readDescription(const std::filesystem::path& path, GraphDescription& working, DebugLog& log);

// Write description: the name and formula checks, then the file `name`.KBF in `directory`.
// `confirmOverwrite` is asked when the file exists and overwriting was not allowed. Leading
// blanks of the x formula are removed from `working`.
int writeDescription(GraphDescription& working, const std::filesystem::path& directory, std::u16string_view name,
                     bool overwriteAllowed, const std::function<bool()>& confirmOverwrite);

// Whether every channel the formulas name appears in the measurement's channel list text.
bool descriptionFits(const GraphDescription& d, std::u16string_view channelList, bool oldFormatLetters);
// One formula against the channel list; `wholeNumbers`: a one-digit reference does not fit
// the start of a two-digit channel ("p1" is not "p12").
bool formulaFits(std::u16string_view formula, std::u16string_view channelList, bool oldFormatLetters,
                 bool wholeNumbers);

// Cuts ".KBF"/".kbf" (or any extension) from a description file name.
std::u16string descriptionName(std::u16string_view fileName);

}  // namespace korva::presentation
