#include "korva/presentation/formula.h"

#include <gtest/gtest.h>

#include <vector>

#include "korva/text.h"

namespace korva::presentation {
namespace {

TEST(CheckFormula, CasesTable) {
  struct Case {
    const char16_t* text;
    int expected;
  };
  const Case cases[] = {
      {u"p1", 0},
      {u"p1 + p2", 0},
      {u"p1+p2", 0},
      {u"-p1", 1},              // no unary minus
      {u"0-p1", 0},
      {u"(p1+p2)*(p3)", 0},
      {u"((p1))", 1},           // one level of parentheses
      {u"f'(p1)+f'(p2)", 1},    // one derivative
      {u"f'(p1)", 0},
      {u"f`(p1)*2", 0},
      {u"f'(p1+p2)", 1},        // no operator inside a derivative
      {u"p65", 1},
      {u"p64", 0},
      {u"p0", 1},
      {u"p123", 1},
      {u"dp2", 0},
      {u"d1", 0},               // the letter d itself
      {u"dt", 1},               // the prefix needs a channel letter
      {u"d", 1},
      {u"AA3", 0},
      {u"\uFFE4T1", 0},
      {u"sqrt(p3)", 0},
      {u"sqr(p3)", 1},
      {u"ln p1", 1},
      {u"lg(p1)/ln(p2)", 0},
      {u"2*sqrt(p1)+1", 0},
      {u"Q2*60", 0},
      {u"1,5*p1", 0},
      {u"1234567890123456", 1},  // a number of 16 characters
      {u"123456789012345", 0},
      {u"t", 0},
      {u"t1", 1},
      {u"p1 p2", 1},
      {u"", 1},
      {u"   ", 1},
      {u"p1+", 1},              // a trailing operator has no operand
      {u"(p1+)", 1},
      {u"()", 1},
      {u"(p1", 1},
      {u"p1)", 1},
      {u"p1#", 1},
      {u"p1+p2+p3+p4+p5+p6+p7+p8+p9+p10+p11+p12+p13+p14+p15", 0},  // 14 tokens, 15 operands
      {u"p1+p2+p3+p4+p5+p6+p7+p8+p9+p10+p11+p12+p13+p14+p15+p16", 1},  // 16 operands
      {u"(p1)+p2+p3+p4+p5+p6+p7+p8+p9+p10+p11+p12+p13+p14", 1},  // 15 tokens
      {u"@1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkFormula(c.text, 100), c.expected) << toUtf8(c.text);
  }
}

TEST(CheckFormula, TextIsCutAtTheLimitFirst) {
  EXPECT_EQ(checkFormula(u"p1+p2", 3), 1);  // "p1+" ends with an operator
  EXPECT_EQ(checkFormula(u"p1+p2", 2), 0);
}

TEST(FormulaChannels, CutsTheTextAsTheCheckDoes) {
  struct Case {
    std::u16string text;
    int limit;
  };
  // A valid head with an invalid tail beyond the limit, and the other way round.
  const Case cases[] = {{std::u16string(u"p1+p2") + u"#", 5}, {u"p1+p2", 3}, {u"p1+p2", -1}};
  for (const Case& c : cases) {
    std::vector<ChannelReference> refs;
    EXPECT_EQ(formulaChannels(c.text, c.limit, refs), checkFormula(c.text, c.limit) == 0) << toUtf8(c.text);
  }
  std::vector<ChannelReference> refs;
  ASSERT_TRUE(formulaChannels(u"p1+p2#", 2, refs));
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].number, 1);
}

struct Fixture {
  std::vector<FormulaChannel> channels{{u'p', 1, u"bar"}, {u'p', 2, u"mbar"}, {u'P', 3, u"psi"},
                                       {u'T', 0x81, u"\u00B0C"}, {u'A', 0x23, u"V"}};
  ConstantTable constants;

  float eval(const char16_t* formula, std::vector<float> values, float t = 0, float dt = 10,
             CompileOptions options = {}) {
    FormulaSlot slot;
    EXPECT_EQ(compileFormula(formula, channels, options, constants, slot), 0);
    return evaluateSlot(slot, {values, t, dt, &constants});
  }
};

TEST(EvaluateSlot, ArithmeticAndSpecialResults) {
  struct Case {
    const char16_t* formula;
    std::vector<float> values;
    float expected;
  };
  const Case cases[] = {
      {u"p1 + p2", {1.5f, 2.0f, 0, 0, 0}, 3.5f},
      {u"p1+p2*2", {1, 3, 0, 0, 0}, 7},             // * before +
      {u"(p1+p2)*2", {1, 3, 0, 0, 0}, 8},
      {u"p1-p2-p2", {10, 3, 0, 0, 0}, 4},           // left to right
      {u"p1/p2/2", {12, 3, 0, 0, 0}, 2},
      {u"2*sqrt(p1)+1", {4, 0, 0, 0, 0}, 5},
      {u"p1/0", {4, 0, 0, 0, 0}, 0},
      {u"p1/p2+7", {4, 0, 0, 0, 0}, 0},             // the whole formula yields 0
      {u"sqrt(p1)", {-1, 0, 0, 0, 0}, 0},
      {u"ln(p1)+1", {0, 0, 0, 0, 0}, 0},
      {u"lg(p1)", {1000, 0, 0, 0, 0}, 3},
      {u"lg(p1)+5", {-2, 0, 0, 0, 0}, 0},
      {u"1,5*p1", {2, 0, 0, 0, 0}, 3},
      {u"dT1+AA3", {0, 0, 0, 20, 1}, 21},
      {u".5+p1", {1, 0, 0, 0, 0}, 1.5f},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_FLOAT_EQ(f.eval(c.formula, c.values), c.expected)
        << toUtf8(c.formula);
  }
}

TEST(EvaluateSlot, ResultsAreRoundedToFloatAfterEachOperation) {
  Fixture f;
  // 16777216 + 1 is not a float: rounding after the first addition loses it, so the second
  // subtraction gives 0, not 1.
  EXPECT_EQ(f.eval(u"p1+1-p1", {16777216.0f, 0, 0, 0, 0}), 0.0f);
}

TEST(EvaluateSlot, TimeIsSeconds) {
  Fixture f;
  EXPECT_FLOAT_EQ(f.eval(u"t*2", {0, 0, 0, 0, 0}, 1.25f), 2.5f);
}

TEST(EvaluateSlot, DerivativeStartsEveryLoadAtZero) {
  Fixture f;
  FormulaSlot slot;
  ASSERT_EQ(compileFormula(u"f'(p1)", f.channels, {}, f.constants, slot), 0);
  std::vector<float> v{5, 0, 0, 0, 0};
  EXPECT_EQ(evaluateSlot(slot, {v, 0, 10, &f.constants}), 0.0f);  // first scan: no previous value
  v[0] = 7;
  EXPECT_FLOAT_EQ(evaluateSlot(slot, {v, 0, 10, &f.constants}), 0.2f);  // (7-5)/10 ms
  v[0] = 6;
  EXPECT_FLOAT_EQ(evaluateSlot(slot, {v, 0, 10, &f.constants}), -0.1f);
  // Compiling again for the next load forgets the previous value.
  ASSERT_EQ(compileFormula(u"f'(p1)", f.channels, {}, f.constants, slot), 0);
  v[0] = 100;
  EXPECT_EQ(evaluateSlot(slot, {v, 0, 10, &f.constants}), 0.0f);
}

TEST(CompileFormula, ChannelLookupUnitsAndLooseLetters) {
  Fixture f;
  FormulaSlot slot;
  EXPECT_EQ(compileFormula(u"p2*2+p1", f.channels, {}, f.constants, slot), 0);
  EXPECT_EQ(slot.unit, u"mbar");  // unit of the first channel used
  EXPECT_EQ(slot.directChannel(), -1);
  EXPECT_EQ(compileFormula(u"p1", f.channels, {}, f.constants, slot), 0);
  EXPECT_EQ(slot.directChannel(), 0);
  EXPECT_EQ(compileFormula(u"p4", f.channels, {}, f.constants, slot), 1);  // no such channel
  EXPECT_EQ(compileFormula(u"T1", f.channels, {}, f.constants, slot), 1);  // T1 is the difference channel dT1
  EXPECT_EQ(compileFormula(u"p1+", f.channels, {}, f.constants, slot), 1);

  // 'p3' finds 'P3' only with loose letters, which then renames the channel.
  EXPECT_EQ(compileFormula(u"p3", f.channels, {}, f.constants, slot), 1);
  EXPECT_EQ(compileFormula(u"p3", f.channels, {.looseLetters = true}, f.constants, slot), 0);
  EXPECT_EQ(f.channels[2].letter, u'p');
  EXPECT_EQ(compileFormula(u"T3+1", f.channels, {.looseLetters = true}, f.constants, slot), 1);

  EXPECT_EQ(compileFormula(u"p1", f.channels, {.unitsFromChannels = false}, f.constants, slot), 0);
  EXPECT_EQ(slot.unit, std::u16string(1, NoUnit));
  EXPECT_EQ(compileFormula(u"t*2", f.channels, {}, f.constants, slot), 0);
  EXPECT_EQ(slot.unit, std::u16string(1, NoUnit));
}

TEST(CompileFormula, ConstantTableIsSharedByTheLoad) {
  Fixture f;
  FormulaSlot a, b;
  ASSERT_EQ(compileFormula(u"1+2+3+4+5+6+7+8+9+10", f.channels, {}, f.constants, a), 0);
  ASSERT_EQ(compileFormula(u"1+2+3+4+5+6+7+8+9+10", f.channels, {}, f.constants, a), 0);
  EXPECT_EQ(f.constants.count, 20);
  EXPECT_EQ(compileFormula(u"p1*3", f.channels, {}, f.constants, b), 1);  // the table is full
  std::vector<float> v(5, 0.0f);
  EXPECT_FLOAT_EQ(evaluateSlot(a, {v, 0, 1, &f.constants}), 55.0f);
}

}  // namespace
}  // namespace korva::presentation
