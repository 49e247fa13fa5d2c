/*
 * Tests the table options dialog with scripted actions: what it shows at the start, what OK takes
 * over, and which entries it refuses. The procedure works directly on the caller's options and
 * save flag, so the tests compare these before and after. Errors and help reach the caller through
 * two callbacks, which run() records instead of showing anything.
 */
#include "korva/tables/table_options_dialog.h"

#include <gtest/gtest.h>

namespace korva::tables {
namespace {

using A = DialogAction;
using K = DialogAction::Kind;
namespace f = filter_dialog;

struct Outcome {
  bool closed = false;
  TableOptions options;
  bool save = true;
  std::vector<int> errors;
  int help = 0;
};

// The procedure and both callbacks refer to r, so r must exist before them, and it holds the
// results once the dialog has run.
Outcome run(const TableOptions& start, bool save, const std::vector<A>& actions) {
  Outcome r;
  r.options = start;
  r.save = save;
  TableOptionsProcedure p(r.options, r.save, [&](int n) { r.errors.push_back(n); }, [&] { ++r.help; });
  ScriptedDialog dialog(tableOptionsTemplate(), p);
  dialog.start();
  for (const A& a : actions) EXPECT_TRUE(dialog.apply(a)) << a.control;
  r.closed = dialog.ended();
  return r;
}

TEST(TableOptionsDialog, ShowsTheOptionsAndTakesTheChoices) {
  // The reserved value has no control in the dialog; 9 is there to show that OK carries it through
  // unchanged. Blanks around a number are accepted, as " 1000 " shows.
  const TableOptions start{.clipping = 1, .smoothing = 5, .start = 3, .stop = 7, .timeUnit = 2, .reserved = 9};
  const Outcome r = run(start, false,
                    {{K::Expect, f::Start, u"3"},
                     {K::Expect, f::Stop, u"7"},
                     {K::Press, IdHelp},
                     {K::Check, f::ClippingYes},
                     {K::Check, f::UnitSec},
                     {K::Set, f::Start, u" 1000 "},
                     {K::Set, f::Stop, u"2000"},
                     {K::Check, f::Smooth10},
                     {K::Check, f::SaveYes},
                     {K::Press, IdOk}});
  ASSERT_TRUE(r.closed);
  EXPECT_EQ(r.help, 1);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.options, (TableOptions{.clipping = 1, .smoothing = 10, .start = 1000, .stop = 2000, .timeUnit = 1,
                                     .reserved = 9}));
  EXPECT_TRUE(r.save);
}

// Default options select no clipping, milliseconds and smoothing over 10 scans. Smoothing 0
// selects the "no" button, and units 0, 1 and 2 stand for ms, seconds and minutes.
TEST(TableOptionsDialog, RadioGroupsStartFromTheOptions) {
  const struct {
    TableOptions options;
    bool save;
    std::vector<int> checked;
  } cases[] = {
      {{}, true, {f::ClippingNo, f::UnitMs, f::Smooth10, f::SaveYes}},
      {{.clipping = 1, .smoothing = 0, .timeUnit = 1}, false, {f::ClippingYes, f::UnitSec, f::SmoothNo, f::SaveNo}},
      {{.smoothing = 2, .timeUnit = 2}, true, {f::ClippingNo, f::UnitMin, f::Smooth2, f::SaveYes}},
  };
  for (const auto& c : cases) {
    TableOptions o = c.options;
    bool save = c.save;
    // Nothing in this test asks for help or enters a bad number, so both callbacks may be empty.
    TableOptionsProcedure p(o, save, {}, {});
    ScriptedDialog dialog(tableOptionsTemplate(), p);
    dialog.start();
    for (int id : c.checked) EXPECT_TRUE(dialog.state(id).checked) << id;
    // Cancel leaves everything as it was.
    dialog.apply({K::Check, f::SaveNo});
    // Where save started as true, the button checked just before is a real change that Cancel has
    // to discard.
    dialog.apply({K::Press, IdCancel});
    EXPECT_EQ(o, c.options);
    EXPECT_EQ(save, c.save);
  }
}

TEST(TableOptionsDialog, RefusedWindowsKeepTheDialogOpen) {
  const struct {
    const char* what;
    std::vector<A> actions;
    int error;  // 0: accepted
  } cases[] = {
      {"clipping with start = stop", {{K::Check, f::ClippingYes}, {K::Set, f::Start, u"5"}, {K::Set, f::Stop, u"5"}}, 56},
      {"clipping with start > stop", {{K::Check, f::ClippingYes}, {K::Set, f::Start, u"6"}, {K::Set, f::Stop, u"5"}}, 56},
      {"no clipping, start > stop", {{K::Set, f::Start, u"6"}, {K::Set, f::Stop, u"5"}}, 0},
      {"start not a number", {{K::Set, f::Start, u"1.5"}}, TableOptionsNotANumber},
      {"negative stop", {{K::Set, f::Stop, u"-3"}}, TableOptionsNotANumber},
      {"empty stop", {{K::Set, f::Stop, u""}}, TableOptionsNotANumber},
      {"beyond the field", {{K::Set, f::Stop, u"2147483648"}}, TableOptionsNotANumber},
      {"largest", {{K::Set, f::Stop, u"2147483647"}}, 0},
  };
  for (const auto& c : cases) {
    std::vector<A> actions = c.actions;
    actions.push_back({K::Press, IdOk});
    const Outcome r = run({}, true, actions);
    EXPECT_EQ(r.closed, c.error == 0) << c.what;
    EXPECT_EQ(r.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{}) << c.what;
    if (c.error) {
      // Clipping and start were already changed in the dialog in some cases; none of it may reach
      // the options after a refusal.
      EXPECT_EQ(r.options, TableOptions{}) << c.what;
    }
  }
}

}  // namespace
}  // namespace korva::tables
