/*
 * Drives the conversion options dialog with scripted checks and button presses and compares the
 * controls and the caller's values with what is expected. Each test binds a procedure to local
 * variables, starts a ScriptedDialog on the template and reads the result and those variables
 * after OK or Cancel.
 */
#include "korva/series/conversion_dialog.h"

#include <gtest/gtest.h>

using namespace korva;
using namespace korva::series;
using Kind = DialogAction::Kind;

TEST(ConversionDialog, OpensOnTheOptionsAndStoresTheChoices) {
  // The order is target name, header marking, field format, record format, decimal sign, data
  // format; these six values preselect the first six controls tested below.
  ConversionOptions options{1, 2, 0, 1, 1, 0};
  bool save = true;
  int helps = 0;
  ConversionOptionsProcedure procedure(options, save, [&] { ++helps; });
  ScriptedDialog d(conversionOptionsTemplate(), procedure);
  ASSERT_TRUE(d.start());
  for (int id : {ConvTargetNew, ConvMarkingSemicolon, ConvFieldFormatted, ConvRecordSemicolon, ConvDecimalComma,
                 ConvFormatStandard, ConvSaveYes})
    EXPECT_TRUE(d.state(id).checked) << id;
  ASSERT_TRUE(d.apply({Kind::Check, ConvFieldTab}));
  ASSERT_TRUE(d.apply({Kind::Check, ConvTargetSource}));
  ASSERT_TRUE(d.apply({Kind::Check, ConvSaveNo}));
  ASSERT_TRUE(d.apply({Kind::Press, IdHelp}));
  EXPECT_EQ(helps, 1);
  ASSERT_TRUE(d.apply({Kind::Press, IdOk}));
  EXPECT_EQ(d.result(), IdOk);
  // Source file turned the first value from 1 to 0 and tab the third from 0 to 3; the other four
  // pass through unchanged.
  EXPECT_EQ(options, (ConversionOptions{0, 2, 3, 1, 1, 0}));
  EXPECT_FALSE(save);
}

TEST(ConversionDialog, StandardParametersOnlyForTheStandardFormat) {
  ConversionOptions options;
  options.dataFormat = 2;
  bool save = false;
  ConversionOptionsProcedure procedure(options, save, {});
  ScriptedDialog d(conversionOptionsTemplate(), procedure);
  ASSERT_TRUE(d.start());
  const int standardOnly[] = {ConvMarkingLabel, ConvMarkingNone, ConvFieldTab, ConvRecordCrLf, ConvDecimalComma};
  for (int id : standardOnly) EXPECT_FALSE(d.state(id).enabled) << id;
  EXPECT_TRUE(d.state(ConvTargetNew).enabled);
  // With data format 2 this group is disabled, so the action itself is refused.
  EXPECT_FALSE(d.apply({Kind::Check, ConvFieldComma}));
  ASSERT_TRUE(d.apply({Kind::Check, ConvFormatStandard}));
  for (int id : standardOnly) EXPECT_TRUE(d.state(id).enabled) << id;
  ASSERT_TRUE(d.apply({Kind::Check, ConvFormatSpecial}));
  EXPECT_FALSE(d.state(ConvFieldTab).enabled);
  ASSERT_TRUE(d.apply({Kind::Press, IdCancel}));
  EXPECT_EQ(d.result(), IdCancel);
  EXPECT_EQ(options.dataFormat, 2);  // cancel changes nothing
}
