// "Labeling X- and Y- axis": labels, colours and pens of a graph already shown, straight
// into the window's graph state.
#pragma once

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/presentation/graph_window.h"

namespace korva::presentation {

inline constexpr int LabelDialog = 136;
namespace labels {
inline constexpr int XLabelCaption = 3300, XLabel = 3301, LabelHeader = 3302, ColourHeader = 3303,
                     StyleHeader = 3304, WidthHeader = 3305, Shown = 3310, Label = 3330, Colour = 3350,
                     Style = 3370, Width = 3390, HideCurves = 3410;
}  // namespace labels

const DialogTemplate& labelDialogTemplate();

class LabelDialogProcedure final : public DialogProcedure {
 public:
  LabelDialogProcedure(GraphWindow& w, UserInterface& ui, const lang::Language& language,
                       const lang::MessageFile& messages)
      : w_(w), ui_(ui), language_(language), messages_(messages) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;
  void onTimer(DialogContext& ctx, int timer) override;

 private:
  bool take(DialogContext& ctx);
  GraphWindow& w_;
  UserInterface& ui_;
  const lang::Language& language_;
  const lang::MessageFile& messages_;
};

}  // namespace korva::presentation
