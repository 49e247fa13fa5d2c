// "Filter adjustment": the table filter (clipping to a time window, smoothing) and the
// "Save options?" choice.
#pragma once

#include <functional>
#include <utility>

#include "korva/dialog.h"
#include "korva/tables/table_options.h"

namespace korva::tables {

inline constexpr int TableOptionsDialog = 171;
inline constexpr int TableOptionsHelpContext = 441;
namespace filter_dialog {
inline constexpr int ClippingLabel = 4500, ClippingNo = 4501, ClippingYes = 4502, UnitLabel = 4503, UnitMs = 4504,
                     UnitSec = 4505, UnitMin = 4506, StartLabel = 4507, Start = 4508, StopLabel = 4509, Stop = 4510,
                     SmoothLabel = 4511, SmoothNo = 4512, Smooth2 = 4513, Smooth5 = 4514, Smooth10 = 4515,
                     SaveLabel = 4516, SaveNo = 4517, SaveYes = 4518;
}  // namespace filter_dialog

enum TableOptionsMessage : int { TableOptionsEmptyWindow = 56, TableOptionsNotANumber = 164 };

const DialogTemplate& tableOptionsTemplate();

class TableOptionsProcedure final : public DialogProcedure {
 public:
  // `error` shows a message (the dialog stays open), `help` the help page.
  TableOptionsProcedure(TableOptions& options, bool& save, std::function<void(int)> error,
                        std::function<void()> help)
      : options_(options), save_(save), error_(std::move(error)), help_(std::move(help)) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;

 private:
  TableOptions& options_;
  bool& save_;
  std::function<void(int)> error_;
  std::function<void()> help_;
};

}  // namespace korva::tables
