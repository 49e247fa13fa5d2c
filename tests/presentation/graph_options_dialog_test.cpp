/*
 * Runs the graph options dialog through scripted actions and checks that the caller's record and
 * save flag set the initial buttons, take the choices on OK and stay as they were on Cancel.
 */
#include "korva/presentation/graph_options_dialog.h"

#include <gtest/gtest.h>

namespace korva::presentation {
namespace {

using K = DialogAction::Kind;

TEST(GraphOptionsDialog, PresetFromTheRecordAndTakenOnOk) {
  GraphOptions o;
  o.legend = 2;
  o.gridLines = 20;
  bool save = true;
  GraphOptionsProcedure p(o, save);
  ScriptedDialog d(graphOptionsTemplate(), p);
  d.start();
  EXPECT_TRUE(d.isChecked(graphOptionGroup(1) + 2));   // legend "Annotat."
  EXPECT_TRUE(d.isChecked(graphOptionGroup(13) + 1));  // 20 grid lines
  EXPECT_TRUE(d.isChecked(graphOptionGroup(14) + 1));  // save: yes
  ASSERT_TRUE(d.apply({K::Check, graphOptionGroup(11) + 2}));  // pens "3"
  ASSERT_TRUE(d.apply({K::Check, graphOptionGroup(13)}));      // 10 grid lines
  ASSERT_TRUE(d.apply({K::Check, graphOptionGroup(5)}));       // no colours
  ASSERT_TRUE(d.apply({K::Check, graphOptionGroup(14)}));      // do not save
  ASSERT_TRUE(d.apply({K::Press, IdOk}));
  // The pen width is stored as the button's index, so the third button gives 2, while grid lines
  // map index 0 to 10 and index 1 to 20.
  EXPECT_EQ(o.printPenWidth, 2);
  EXPECT_EQ(o.gridLines, 10);
  EXPECT_EQ(o.colours, 0);
  EXPECT_EQ(o.legend, 2);
  EXPECT_FALSE(save);
}

TEST(GraphOptionsDialog, CancelChangesNothing) {
  GraphOptions o;
  const GraphOptions before = o;
  bool save = true;
  GraphOptionsProcedure p(o, save);
  ScriptedDialog d(graphOptionsTemplate(), p);
  d.start();
  // Button 0 differs from the preset legend of 1, so a write on Cancel would show.
  ASSERT_TRUE(d.apply({K::Check, graphOptionGroup(1)}));
  ASSERT_TRUE(d.apply({K::Press, IdCancel}));
  EXPECT_EQ(o, before);
  EXPECT_TRUE(save);
}

}  // namespace
}  // namespace korva::presentation
