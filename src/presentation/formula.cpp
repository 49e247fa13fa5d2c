/*
 * Turns the text of a curve formula into a small stack program and runs that program for each
 * scan. scan is the one place that checks the syntax; checkFormula, formulaChannels and
 * compileFormula all start from its tokens. compileFormula reorders them into postfix form,
 * resolves channels to indexes and puts numbers into a constant table that several formulas can
 * share. evaluateSlot then executes the slot, which also carries the previous value for a
 * derivative from one call to the next.
 */
#include "korva/presentation/formula.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace korva::presentation {
namespace {

enum class Kind { Channel, Time, Number, Operator, Open, Close, Function };

// The kind decides which of the other fields mean something. In the number byte the flags are
// or-ed onto the channel number: "dAA5" becomes 0x80 | 0x20 | 5 = 0xA5 with the letter A.
struct Token {
  Kind kind;
  char16_t letter = 0;      // channel letter, or the operator
  std::uint8_t number = 0;  // channel number byte with flag bits
  float value = 0.0f;       // number
  FormulaOp function = FormulaOp::Sqrt;
};

bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Gives 0 past the end, which matches none of the character tests, so the scanner can look ahead
// without checking the length.
char16_t at(std::u16string_view s, std::size_t i) { return i < s.size() ? s[i] : char16_t(0); }

bool isChannelLetter(std::u16string_view s, std::size_t i) {
  const char16_t c = at(s, i);
  if (isUpper(c) || c == u'@') return true;
  if (!isLower(c) || c == u't') return false;
  const char16_t n = at(s, i + 1);
  // A letter that begins ln, lg or sq is left to the function branch of scan; "l5" is still a
  // channel, "ln(" is not.
  return !(c == u'l' && (n == u'n' || n == u'g')) && !(c == u's' && n == u'q');
}

// Accepts point and comma alike: "1,5" gives 1.5, ".5" gives 0.5, "1.2.3" gives 1.2 and a lone
// separator gives 0.
float parseNumber(std::u16string_view digits) {
  std::string ascii;
  bool separator = false;
  for (char16_t c : digits) {
    if (c == u'.' || c == u',') {
      if (separator) break;  // a second separator ends the number's value
      separator = true;
      ascii += '.';
    } else {
      ascii += static_cast<char>(c);
    }
  }
  if (ascii.empty() || ascii == ".") return 0.0f;
  if (ascii.front() == '.') ascii.insert(ascii.begin(), '0');
  double v = 0;
  std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  return static_cast<float>(v);
}

// Splits a formula into tokens while checking it; nullopt when it is invalid.
std::optional<std::vector<Token>> scan(std::u16string_view text) {
  std::vector<Token> tokens;
  // operandExpected makes operands and operators alternate. It starts as true, so a leading minus
  // as in "-n1" is refused for want of a left operand.
  bool operandExpected = true, inParens = false, inDerivative = false, derivativeSeen = false;
  int tokenCount = 0, operandCount = 0, constantCount = 0;
  std::size_t i = 0;
  auto addOperand = [&](Token t) {
    tokens.push_back(t);
    ++operandCount;
    operandExpected = false;
  };
  while (i < text.size()) {
    const char16_t c = text[i];
    if (isBlank(c)) {
      ++i;
    } else if (c == u'(') {
      // One level of parentheses is allowed. The parentheses of a function count as that level, so
      // a function cannot stand inside a group or another function.
      if (inParens || !operandExpected) return std::nullopt;
      inParens = true;
      tokens.push_back({Kind::Open});
      ++tokenCount;
      ++i;
    } else if (c == u')') {
      // An empty group or one ending in an operator has nothing to evaluate.
      if (!inParens || operandExpected) return std::nullopt;
      // operandExpected stays false here, so the closed group counts as a finished operand and an
      // operator may follow.
      inParens = inDerivative = false;
      tokens.push_back({Kind::Close});
      ++tokenCount;
      ++i;
    } else if (c == u'+' || c == u'-' || c == u'*' || c == u'/') {
      // Inside a derivative no operator is accepted, so it takes a single operand, as in f'(n1).
      if (operandExpected || inDerivative) return std::nullopt;
      tokens.push_back({Kind::Operator, c});
      ++tokenCount;
      operandExpected = true;
      ++i;
    } else if (c == u'f' && (at(text, i + 1) == u'\'' || at(text, i + 1) == u'`')) {
      // One derivative per formula is the limit, because a slot stores just one previous value.
      if (!operandExpected || derivativeSeen || inParens || at(text, i + 2) != u'(') return std::nullopt;
      derivativeSeen = inDerivative = inParens = true;
      tokens.push_back({Kind::Function, 0, 0, 0.0f, FormulaOp::Derivative});
      tokens.push_back({Kind::Open});
      tokenCount += 2;
      i += 3;
    } else if ((c == u'l' && (at(text, i + 1) == u'n' || at(text, i + 1) == u'g')) ||
               (c == u's' && at(text, i + 1) == u'q')) {
      const bool sqrt = c == u's';
      // The name and its parenthesis must stand together without a blank; the two letters tested
      // above only choose the branch, so "sqr(" fails here.
      const std::u16string_view exact = sqrt ? u"sqrt(" : (at(text, i + 1) == u'n' ? u"ln(" : u"lg(");
      if (!operandExpected || inParens || text.substr(i, exact.size()) != exact) return std::nullopt;
      inParens = true;
      tokens.push_back({Kind::Function, 0, 0, 0.0f,
                        sqrt ? FormulaOp::Sqrt : (at(text, i + 1) == u'n' ? FormulaOp::Ln : FormulaOp::Lg)});
      tokens.push_back({Kind::Open});
      tokenCount += 2;
      i += exact.size();
    } else if (c == u't') {
      if (!operandExpected) return std::nullopt;
      addOperand({Kind::Time});
      ++i;
    } else if (c == SignPrefixA || c == SignPrefixB || (c == u'd' && (isUpper(at(text, i + 1)) ||
                                                                       isLower(at(text, i + 1)) ||
                                                                       at(text, i + 1) == u'@')) ||
               isChannelLetter(text, i)) {
      if (!operandExpected) return std::nullopt;
      std::uint8_t flags = 0;
      if (c == SignPrefixA || c == SignPrefixB) {
        flags |= 0x40;
        ++i;
      }
      // A d followed by a digit is itself the channel letter: "d5" is channel d with number 5,
      // whereas "dn5" is channel n with number 5 and the flag 0x80.
      if (at(text, i) == u'd' && !isDigit(at(text, i + 1))) {
        flags |= 0x80;
        ++i;
      }
      if (!isChannelLetter(text, i)) return std::nullopt;
      const char16_t letter = text[i++];
      if (letter == u'A' && at(text, i) == u'A') {
        flags |= 0x20;
        ++i;
      }
      std::size_t digits = 0;
      int number = 0;
      while (isDigit(at(text, i))) {
        number = number * 10 + (text[i] - u'0');
        ++i;
        // A third digit is refused even if the value would fit; "05" passes and means 5.
        if (++digits > 2) return std::nullopt;
      }
      if (digits == 0 || number < 1 || number > 64) return std::nullopt;
      if ((flags & 0x20) && number > 31) return std::nullopt;  // "AA" keeps its number in five bits
      addOperand({Kind::Channel, letter, static_cast<std::uint8_t>(number | flags)});
    } else if (isDigit(c) || c == u'.' || c == u',') {
      if (!operandExpected) return std::nullopt;
      const std::size_t start = i;
      while (isDigit(at(text, i)) || at(text, i) == u'.' || at(text, i) == u',') ++i;
      if (i - start > 15) return std::nullopt;
      addOperand({Kind::Number, 0, 0, parseNumber(text.substr(start, i - start))});
      ++constantCount;
    } else {
      return std::nullopt;
    }
    // Operands are counted apart from operators, parentheses and functions. The operand limit also
    // bounds the depth of the stack in evaluateSlot, so the two must be changed together.
    if (tokenCount > MaxFormulaTokens || operandCount > MaxFormulaOperands || constantCount > MaxConstants)
      return std::nullopt;
  }
  // An empty or blank text fails here too, because an operand is still expected.
  if (inParens || operandExpected) return std::nullopt;
  return tokens;
}

int rank(char16_t op) { return op == u'*' || op == u'/' ? 2 : 1; }

FormulaOp operatorOp(char16_t op) {
  switch (op) {
    case u'+': return FormulaOp::Add;
    case u'-': return FormulaOp::Sub;
    case u'*': return FormulaOp::Mul;
    default: return FormulaOp::Div;
  }
}

}  // namespace

std::u16string_view formulaField(std::u16string_view text, int maxLength) {
  // A negative maxLength means the text is not cut.
  return maxLength >= 0 && text.size() > static_cast<std::size_t>(maxLength) ? text.substr(0, maxLength) : text;
}

int checkFormula(std::u16string_view text, int maxLength) { return scan(formulaField(text, maxLength)) ? 0 : 1; }

// Returns 0, or 1 for invalid syntax, an unknown channel or a full constant table. After a 1 the
// slot may hold part of a program, and constants already added stay in the table. As an example,
// "n1+p2*3" becomes n1, p2, 3, Mul, Add: the plus waits on the stack because the later operator
// ranks higher.
int compileFormula(std::u16string_view text, std::span<FormulaChannel> channels, const CompileOptions& options,
                   ConstantTable& constants, FormulaSlot& slot) {
  slot = FormulaSlot{};
  const auto tokens = scan(text);
  if (!tokens) return 1;

  // Operators wait on a stack until one of lower or equal rank arrives; the single level of
  // parentheses is a marker on the same stack, a function sits below its group.
  struct Pending {
    Kind kind;
    char16_t op = 0;
    FormulaOp function = FormulaOp::Sqrt;
  };
  std::vector<Pending> stack;
  bool unitTaken = false;
  auto emit = [&](FormulaOp op, std::uint8_t index = 0) { slot.program[slot.length++] = {op, index}; };
  for (const Token& t : *tokens) {
    switch (t.kind) {
      case Kind::Channel: {
        int found = -1;
        for (std::size_t k = 0; k < channels.size() && found < 0; ++k) {
          FormulaChannel& ch = channels[k];
          // The whole byte is compared, flags included, so "dn5" does not find a channel stored as
          // plain n5.
          if (ch.number != t.number) continue;
          if (ch.letter == t.letter) {
            found = static_cast<int>(k);
          } else if (options.looseLetters && ((t.letter == u'n' && ch.letter == u'N') ||
                                              (t.letter == u'p' && ch.letter == u'P'))) {
            // The channel in the caller's span takes over the lower-case letter, so later tokens
            // and later formulas match it directly.
            ch.letter = t.letter;
            found = static_cast<int>(k);
          }
        }
        if (found < 0) return 1;
        // The unit comes from the first channel in the text; further channels do not change it.
        if (!unitTaken) {
          unitTaken = true;
          if (options.unitsFromChannels) slot.unit = channels[found].unit;
        }
        emit(FormulaOp::Channel, static_cast<std::uint8_t>(found));
        break;
      }
      case Kind::Time: emit(FormulaOp::Time); break;
      case Kind::Number:
        // scan limits the constants of one formula, but the table is not reset here, so formulas
        // compiled into the same table share its places.
        if (constants.count >= MaxConstants) return 1;
        constants.values[constants.count] = t.value;
        emit(FormulaOp::Constant, static_cast<std::uint8_t>(constants.count++));
        break;
      case Kind::Operator:
        // Equal rank is emitted as well, which groups from the left: in "n1-n2-n3" the first Sub
        // is emitted when the second minus arrives. An Open marker stops the loop.
        while (!stack.empty() && stack.back().kind == Kind::Operator && rank(stack.back().op) >= rank(t.letter)) {
          emit(operatorOp(stack.back().op));
          stack.pop_back();
        }
        stack.push_back({Kind::Operator, t.letter});
        break;
      case Kind::Function: stack.push_back({Kind::Function, 0, t.function}); break;
      case Kind::Open: stack.push_back({Kind::Open}); break;
      case Kind::Close:
        // scan has made sure that an Open lies below, so the stack cannot run empty in this loop.
        while (stack.back().kind != Kind::Open) {
          emit(operatorOp(stack.back().op));
          stack.pop_back();
        }
        stack.pop_back();
        if (!stack.empty() && stack.back().kind == Kind::Function) {
          emit(stack.back().function);
          stack.pop_back();
        }
        break;
    }
  }
  // Just operators can be left: groups are closed and each function was removed together with its
  // group.
  while (!stack.empty()) {
    emit(operatorOp(stack.back().op));
    stack.pop_back();
  }
  if (!options.unitsFromChannels || !unitTaken) slot.unit = std::u16string(1, NoUnit);
  return 0;
}

// Lists the channels in the order of the text, with repeats kept. For an invalid formula, out is
// left empty.
bool formulaChannels(std::u16string_view text, int maxLength, std::vector<ChannelReference>& out) {
  out.clear();
  const auto tokens = scan(formulaField(text, maxLength));
  if (!tokens) return false;
  for (const Token& t : *tokens)
    if (t.kind == Kind::Channel) out.push_back({t.letter, t.number});
  return true;
}

// Must be called once per scan and in scan order when the formula has a derivative, as each call
// replaces slot.previous. A failed operation makes the result 0, and so does a slot without
// instructions.
float evaluateSlot(FormulaSlot& slot, const ScanInputs& in) {
  float stack[MaxFormulaOperands + 1];
  int top = 0;
  // A failing operation does not stop the others: a derivative later in the formula still
  // takes this scan's value as its previous one.
  bool failed = false;
  for (int k = 0; k < slot.length; ++k) {
    const FormulaInstruction ins = slot.program[k];
    switch (ins.op) {
      case FormulaOp::Channel: stack[top++] = ins.index < in.channels.size() ? in.channels[ins.index] : 0.0f; break;
      case FormulaOp::Time: stack[top++] = in.timeSeconds; break;
      case FormulaOp::Constant: stack[top++] = in.constants ? in.constants->values[ins.index] : 0.0f; break;
      // Each step is computed in double and rounded back to float before the next one uses it.
      case FormulaOp::Add: --top; stack[top - 1] = static_cast<float>(double(stack[top - 1]) + double(stack[top])); break;
      case FormulaOp::Sub: --top; stack[top - 1] = static_cast<float>(double(stack[top - 1]) - double(stack[top])); break;
      case FormulaOp::Mul: --top; stack[top - 1] = static_cast<float>(double(stack[top - 1]) * double(stack[top])); break;
      case FormulaOp::Div:
        --top;
        if (stack[top] == 0.0f) {
          failed = true;
          // The 0 stands in for the quotient so that the stack keeps its depth and the following
          // instructions find their operands.
          stack[top - 1] = 0.0f;
        } else {
          stack[top - 1] = static_cast<float>(double(stack[top - 1]) / double(stack[top]));
        }
        break;
      case FormulaOp::Sqrt:
        // The operand stays in place on failure, which keeps the stack depth right; the same holds
        // for the logarithms.
        if (stack[top - 1] < 0.0f) failed = true;
        else stack[top - 1] = static_cast<float>(std::sqrt(double(stack[top - 1])));
        break;
      case FormulaOp::Ln:
      case FormulaOp::Lg:
        if (stack[top - 1] <= 0.0f) failed = true;
        else stack[top - 1] = static_cast<float>(ins.op == FormulaOp::Ln ? std::log(double(stack[top - 1]))
                                                                         : std::log10(double(stack[top - 1])));
        break;
      case FormulaOp::Derivative: {
        const float x = stack[top - 1];
        // The first call uses x as its own predecessor and so gives 0. Afterwards, going from 3 to
        // 5 in 500 ms gives 2 / 500 = 0.004.
        const float p = slot.hasPrevious ? slot.previous : x;
        slot.previous = x;
        slot.hasPrevious = true;
        // The previous value has been stored before this test, so a scan with a zero interval
        // still serves as the base for the next one.
        if (in.dtMilliseconds == 0.0f) failed = true;
        else stack[top - 1] = static_cast<float>((double(x) - double(p)) / double(in.dtMilliseconds));
        break;
      }
    }
  }
  if (failed || top != 1) return 0.0f;
  return stack[0];
}

}  // namespace korva::presentation
