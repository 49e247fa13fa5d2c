// The table description editor ("Table definition"): title and twelve columns of heading,
// formula and decimals, checked and written as a TBF file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/tables/table_description.h"
#include "korva/user_interface.h"

namespace korva::tables {

inline constexpr int TableEditorDialog = 158;
inline constexpr int TableEditorHelpContext = 410;
namespace table_editor {
inline constexpr int NameLabel = 4400, Name = 4401, TitleLabel = 4402, Title = 4403, HeadingHeader = 4404,
                     FormulaHeader = 4405, DecimalsHeader = 4406, RowName = 4410, Heading = 4430, Formula = 4450,
                     Decimals = 4470;
}  // namespace table_editor

enum TbfWriteMessage : int {
  TbfBadName = 1, TbfBadFormula = 30, TbfNotOverwritten = 31, TbfBadDecimals = 39, TbfBadColumn = 75,
};
inline constexpr std::size_t TbfTitleLength = 40, TbfHeadingLength = 10, TbfFormulaLength = 40;
inline constexpr std::uint16_t TbfMaxDecimals = 8;

// Writes `working` as <directory>/<name>.TBF: 0, or 1 (empty name, or one with '.' or '/'),
// 31 (an existing file not to be overwritten), 30 (a formula that does not check), 39 (more
// than 8 decimals), 75 (a column without formula that has a heading or decimals, or no
// formula at all), 50 (not written; an old file stays as it was). `confirmOverwrite` is
// asked only when overwriting is not allowed and the file exists.
int writeTableDescription(TableDescription& working, const std::filesystem::path& directory, std::u16string_view name,
                          bool overwriteAllowed, const std::function<bool()>& confirmOverwrite);

// A description file's name without its extension: up to its first '.'.
std::u16string tableDescriptionName(std::u16string_view fileName);

const DialogTemplate& tableEditorTemplate();

class TableEditorProcedure final : public DialogProcedure {
 public:
  // `modifying`: the description came from its file, which may be overwritten.
  TableEditorProcedure(TableDescription& working, std::u16string& name, bool modifying,
                       std::filesystem::path directory, UserInterface& ui, const lang::Language& language,
                       const lang::MessageFile& messages)
      : d_(working), name_(name), modifying_(modifying), directory_(std::move(directory)), ui_(ui),
        language_(language), messages_(messages) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;

 private:
  int take(DialogContext& ctx);
  TableDescription& d_;
  std::u16string& name_;
  bool modifying_;
  std::filesystem::path directory_;
  UserInterface& ui_;
  const lang::Language& language_;
  const lang::MessageFile& messages_;
};

}  // namespace korva::tables
