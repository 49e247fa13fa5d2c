// "Options for data exchange": the six choices of the data exchange and the "Save options?"
// choice. The Standard parameters are disabled while the data format is not Standard.
#pragma once

#include <functional>

#include "korva/dialog.h"
#include "korva/series/conversion_options.h"

namespace korva::series {

enum : int {
  ConversionDialogId = 179,
  ConvTargetLabel = 1790, ConvTargetSource = 1791, ConvTargetNew = 1792,
  ConvStandardGroup = 1793,
  ConvMarkingLabel = 1794, ConvMarkingNone = 1795, ConvMarkingBackslash = 1796, ConvMarkingSemicolon = 1797,
  ConvFieldLabel = 1798, ConvFieldFormatted = 1799, ConvFieldBlank = 1800, ConvFieldComma = 1801, ConvFieldTab = 1802,
  ConvRecordLabel = 1803, ConvRecordCrLf = 1804, ConvRecordSemicolon = 1805,
  ConvDecimalLabel = 1806, ConvDecimalPoint = 1807, ConvDecimalComma = 1808,
  ConvFormatLabel = 1809, ConvFormatStandard = 1810, ConvFormatSpecial = 1811, ConvFormatDiadem = 1812,
  ConvSaveLabel = 1813, ConvSaveNo = 1814, ConvSaveYes = 1815,
};
inline constexpr int kConversionHelpTopic = 710;

const DialogTemplate& conversionOptionsTemplate();

// Edits `options` and `save` on OK; Help shows topic 710 through `help`.
class ConversionOptionsProcedure final : public DialogProcedure {
 public:
  ConversionOptionsProcedure(ConversionOptions& options, bool& save, std::function<void()> help)
      : options_(options), save_(save), help_(std::move(help)) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;

 private:
  void enableStandard(DialogContext& ctx);
  ConversionOptions& options_;
  bool& save_;
  std::function<void()> help_;
};

}  // namespace korva::series
