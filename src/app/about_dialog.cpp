/*
 * Builds two small dialogs and runs them: one with the product, version and build texts, one with
 * a list of text lines read from a file. Each show function gathers its data first and hands it to
 * a procedure object. The template gives the layout, and the procedure fills the controls in
 * onInit. The two meet through the control ids, so an id has to agree in both places.
 */
#include "korva/app/about_dialog.h"

#include <algorithm>

#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/text.h"

namespace korva::app {

// Every language takes its caption and labels from the dialog text table. Texts that never
// change are set when the dialog opens.
DialogTemplate aboutDialogTemplate() {
  // The controls without a label here are filled by AboutProcedure::onInit. The button is centred
  // by hand: 88 to 142 has its middle at 115, half of the width 230. A new width needs new button
  // coordinates.
  DialogTemplate t{.id = 217, .caption = u"О программе KORVAmon", .size = {230, 96}};
  t.controls = {
      {.id = AboutProduct, .kind = ControlKind::Label, .rect = {40, 10, 190, 20}},
      {.id = AboutVersionLabel, .kind = ControlKind::Label, .label = u"Версия", .rect = {40, 24, 90, 34}},
      {.id = AboutVersion, .kind = ControlKind::Label, .rect = {92, 24, 190, 34}},
      {.id = AboutBuild, .kind = ControlKind::Label, .rect = {40, 38, 190, 48}},
      {.id = AboutUsbDriver, .kind = ControlKind::Label, .rect = {10, 54, 220, 64}},
      {.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = {88, 74, 142, 88}},
  };
  return t;
}

DialogTemplate historyDialogTemplate() {
  DialogTemplate t{.id = 220, .caption = u"История", .size = {320, 200}};
  t.controls = {
      {.id = HistoryList, .kind = ControlKind::ListBox, .rect = {7, 7, 313, 172}},
      {.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = {133, 178, 187, 192}},
  };
  return t;
}

// The encoding is picked in a fixed order: UTF-16, then UTF-8 by its mark, then 8-bit text. An
// empty file passes all the tests and takes the 8-bit branch.
std::vector<std::u16string> historyLines(std::span<const std::uint8_t> file) {
  std::u16string text;
  // The limit keeps first() valid for files shorter than 100 bytes, where a larger count would be
  // undefined.
  auto head = file.first(std::min<std::size_t>(file.size(), 100));
  bool bom16 = file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE;
  // 8-bit text has no zero bytes; UTF-16 text of the Latin and Cyrillic scripts has many.
  if (bom16 || std::find(head.begin(), head.end(), 0) != head.end()) {
    // A zero byte is enough without a mark: the bytes 41 00 42 00 come here as "AB".
    text = fromUtf16Le(file);
  } else if (file.size() >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) {
    // The three bytes of the mark are skipped, so a file of just the mark gives an empty text.
    text = fromUtf8(std::string_view(reinterpret_cast<const char*>(file.data()) + 3, file.size() - 3));
  } else {
    text = widen(file);
  }
  return splitLines(text);
}

namespace {

class AboutProcedure final : public DialogProcedure {
 public:
  explicit AboutProcedure(std::u16string usbLine) : usbLine_(std::move(usbLine)) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(AboutProduct, kProductName);
    ctx.setText(AboutVersion, kVersion);
    ctx.setText(AboutBuild, kBuild);
    ctx.setText(AboutUsbDriver, usbLine_);
  }

 private:
  std::u16string usbLine_;
};

class HistoryProcedure final : public DialogProcedure {
 public:
  explicit HistoryProcedure(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}
  void onInit(DialogContext& ctx) override {
    for (const auto& line : lines_) ctx.listAdd(HistoryList, line);
  }

 private:
  std::vector<std::u16string> lines_;
};

}  // namespace

int showAbout(AppContext& ctx) {
  // The provider is asked before the dialog opens. Without an answer the driver line is empty and
  // the dialog still appears.
  AboutProcedure procedure(ask(ctx.providers.instrument.usbDriverLine).value_or(u""));
  return lang::runDialog(ctx.ui, ctx.language, aboutDialogTemplate(), procedure);
}

int showHistory(AppContext& ctx) {
  std::vector<std::u16string> lines;
  // The language code selects the file. If it cannot be read, lines stays empty and the dialog
  // opens with an empty list.
  if (auto file = readFile(ctx.dataDir / std::filesystem::path(lang::historyFileName(ctx.language.code())))) lines = historyLines(*file);
  HistoryProcedure procedure(std::move(lines));
  return lang::runDialog(ctx.ui, ctx.language, historyDialogTemplate(), procedure);
}

}  // namespace korva::app
