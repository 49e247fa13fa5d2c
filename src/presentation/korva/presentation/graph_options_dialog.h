// "Graphic options": one radio group per option byte and the "Save options?" choice.
#pragma once

#include "korva/dialog.h"
#include "korva/presentation/graph_options.h"

namespace korva::presentation {

inline constexpr int GraphOptionsDialog = 170;
inline constexpr int GraphOptionCaption = 3500;  // 14 option captions, then "Save options?"
inline constexpr int GraphOptionRadio = 3520;    // the radio buttons, group after group
inline constexpr int GraphOptionSaveCaption = GraphOptionCaption + 14;

const DialogTemplate& graphOptionsTemplate();
// The first radio id of each group; the group of "Save options?" last.
int graphOptionGroup(int option);

class GraphOptionsProcedure final : public DialogProcedure {
 public:
  GraphOptionsProcedure(GraphOptions& options, bool& save) : options_(options), save_(save) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;

 private:
  GraphOptions& options_;
  bool& save_;
};

}  // namespace korva::presentation
