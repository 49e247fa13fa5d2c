// "Restriction of the automatic generation": which of up to 24 curves a window that holds
// fewer shows.
#pragma once

#include <optional>
#include <vector>

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/presentation/auto_description.h"

namespace korva::presentation {

inline constexpr int CurveSelectionDialog = 239;
inline constexpr int CurveSelectionMaxLabel = 3000;
inline constexpr int CurveSelectionMax = 3001;
inline constexpr int CurveSelectionFirstBox = 3010;  // 24 check boxes
inline constexpr int TooManyCurves = 45;

const DialogTemplate& curveSelectionTemplate();

class CurveSelectionProcedure final : public DialogProcedure {
 public:
  CurveSelectionProcedure(const std::vector<PickEntry>& pick, int maximum, const lang::Language& language,
                          const lang::MessageFile& messages, UserInterface& ui)
      : pick_(pick), maximum_(maximum), language_(language), messages_(messages), ui_(ui) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;
  // The boxes as they were at OK.
  std::vector<bool> checked;

 private:
  const std::vector<PickEntry>& pick_;
  int maximum_;
  const lang::Language& language_;
  const lang::MessageFile& messages_;
  UserInterface& ui_;
};

// Runs the dialog; nullopt when it was cancelled.
std::optional<std::vector<bool>> selectCurves(UserInterface& ui, const lang::Language& language,
                                              const lang::MessageFile& messages, const std::vector<PickEntry>& pick,
                                              int maximum);

}  // namespace korva::presentation
