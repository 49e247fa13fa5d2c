// "Graphic options": one radio group per option byte and the "Save options?" choice.
#pragma once

#include <functional>
#include <utility>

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

// The help page of the graph options: the Format menu's.
inline constexpr int GraphOptionsHelpContext = 400;

class GraphOptionsProcedure final : public DialogProcedure {
 public:
  // `help` opens the help page; the dialog stays open.
  GraphOptionsProcedure(GraphOptions& options, bool& save, std::function<void()> help = {})
      : options_(options), save_(save), help_(std::move(help)) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;

 private:
  GraphOptions& options_;
  bool& save_;
  std::function<void()> help_;
};

}  // namespace korva::presentation
