// Curve formulas: the small language of graph and table descriptions ("p1-p2", "Q2*60",
// "sqrt(p3)", "f'(T1)"), checked when a description is saved and compiled once per load
// into a program that is evaluated for every scan without looking at text again.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korva::presentation {

// Sign characters that select a channel with flag bit 6.
inline constexpr char16_t SignPrefixA = u'\uFFE4';
inline constexpr char16_t SignPrefixB = u'\uFFF5';
// Unit text of a slot whose unit is not known.
inline constexpr char16_t NoUnit = u'\u00FF';

inline constexpr int MaxFormulaTokens = 14;
inline constexpr int MaxFormulaOperands = 15;
inline constexpr int MaxConstants = 20;
inline constexpr int GraphFormulaLength = 64;
inline constexpr int TableFormulaLength = 40;

// The part of a formula text that its field of maxLength units holds (all of it for -1).
std::u16string_view formulaField(std::u16string_view text, int maxLength);

// 0 valid, 1 invalid. The text is cut at maxLength first (formulaField). Formulas the evaluator could not
// hold (a trailing operator, more tokens, operands or constants than a slot has) are invalid.
int checkFormula(std::u16string_view text, int maxLength);

// The channel a formula can name: letter and the number byte with its flag bits 5..7.
struct FormulaChannel {
  char16_t letter = 0;
  std::uint8_t number = 0;
  std::u16string unit;
};

// Numbers written in the formulas of one load, shared by all its slots.
struct ConstantTable {
  std::array<float, MaxConstants> values{};
  int count = 0;
  void reset() { count = 0; }
};

enum class FormulaOp : std::uint8_t { Channel, Time, Constant, Add, Sub, Mul, Div, Sqrt, Ln, Lg, Derivative };

struct FormulaInstruction {
  FormulaOp op = FormulaOp::Constant;
  std::uint8_t index = 0;  // channel or constant index
};

// One compiled formula: a postfix program over the current scan.
struct FormulaSlot {
  std::array<FormulaInstruction, MaxFormulaTokens + MaxFormulaOperands> program{};
  int length = 0;
  std::u16string unit = std::u16string(1, NoUnit);
  // The derivative compares with the previous argument of this load; the first scan of a load
  // has none, so its derivative is 0.
  float previous = 0.0f;
  bool hasPrevious = false;

  // The whole formula is one channel value: the loader copies it without evaluating.
  int directChannel() const { return length == 1 && program[0].op == FormulaOp::Channel ? program[0].index : -1; }
  bool isTime() const { return length == 1 && program[0].op == FormulaOp::Time; }
};

struct CompileOptions {
  // 'n' and 'p' in a formula also find channels stored as 'N' and 'P'; the channel list then
  // takes the lower-case letter.
  bool looseLetters = false;
  // The channel records carry units (current-style headers); else every slot has NoUnit.
  bool unitsFromChannels = true;
};

// 0, or 1 when the formula is invalid, names no channel of the list, or the constant table is
// full. Constants are appended to `constants`.
int compileFormula(std::u16string_view text, std::span<FormulaChannel> channels, const CompileOptions& options,
                   ConstantTable& constants, FormulaSlot& slot);

// The channels a valid formula names, in order (letter and number byte); false when the
// formula is invalid. The text is cut at maxLength as checkFormula cuts it, so the two agree.
struct ChannelReference {
  char16_t letter = 0;
  std::uint8_t number = 0;
};
bool formulaChannels(std::u16string_view text, int maxLength, std::vector<ChannelReference>& out);

struct ScanInputs {
  std::span<const float> channels;  // converted values of the current scan
  float timeSeconds = 0.0f;
  float dtMilliseconds = 0.0f;
  const ConstantTable* constants = nullptr;
};

// The formula's value for the current scan; 0 when it divides by zero, takes the square root
// of a negative value or the logarithm of a value <= 0.
float evaluateSlot(FormulaSlot& slot, const ScanInputs& in);

}  // namespace korva::presentation
