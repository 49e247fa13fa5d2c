// The description editor ("Graphic definition"): a graph description field by field, checked
// and written as a KBF file.
#pragma once

#include <filesystem>
#include <string>

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/presentation/kbf.h"
#include "korva/presentation/pen_lists.h"

namespace korva::presentation {

inline constexpr int DescriptionEditorDialog = 156;
namespace editor {
// Label, Formula, Colour, Style and Width start 20 ids apart, so an offset of up to 19 stays
// inside its block: Formula + 3 is 3143, and Colour begins at 3160. New ids must keep out of these
// ranges.
inline constexpr int NameLabel = 3100, Name = 3101, TitleLabel = 3102, Title = 3103, AxisHeader = 3104,
                     FormulaHeader = 3105, ColourHeader = 3106, StyleHeader = 3107, WidthHeader = 3108,
                     UnitsLabel = 3109, XLabel = 3110, XFormula = 3111, Label = 3120, Formula = 3140, Colour = 3160,
                     Style = 3180, Width = 3200, UnitsNo = 3230, UnitsYes = 3231, RowName = 3240;
}  // namespace editor

// "File exists. Overwrite?", answered no unless the user says yes.
bool confirmOverwrite(UserInterface& ui, const lang::Language& language);

const DialogTemplate& descriptionEditorTemplate();

// Holds the description, the name, the user interface and the language objects by reference, so
// they must outlive the procedure. The description and the name are not const: a change made
// through them is at once a change to the caller's objects.
class DescriptionEditorProcedure final : public DialogProcedure {
 public:
  DescriptionEditorProcedure(GraphDescription& working, std::u16string& name, bool modifying,
                             std::filesystem::path directory, UserInterface& ui, const lang::Language& language,
                             const lang::MessageFile& messages)
      : d_(working), name_(name), modifying_(modifying), directory_(std::move(directory)), ui_(ui),
        language_(language), messages_(messages) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;
  void onTimer(DialogContext& ctx, int timer) override;

 private:
  int take(DialogContext& ctx);
  GraphDescription& d_;
  std::u16string& name_;
  bool modifying_;
  // An own copy, moved from the by-value argument, so the caller may pass a temporary path.
  std::filesystem::path directory_;
  UserInterface& ui_;
  const lang::Language& language_;
  const lang::MessageFile& messages_;
};

}  // namespace korva::presentation
