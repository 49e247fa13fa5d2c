/*
 * Lets the user pick one of five program languages by radio button, each beside a flag painted in
 * code, and applies the choice at once. Control numbers carry the language: radio and flag
 * identifiers count up from a base in language-code order, so the template, the initial check, the
 * painting and the reading of the choice all convert by adding or subtracting that base. OK with a
 * changed language stores it in the options record, then switches the menu, the workspace titles
 * and the messages; Cancel leaves the language as it was.
 */
#include "korva/app/language_dialog.h"

#include <algorithm>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/options_record.h"
#include "korva/canvas.h"
#include "korva/lang/language.h"

namespace korva::app {

namespace {

constexpr int kLanguages = 5;

// Stripes of a flag: horizontal or vertical bands of equal size.
struct Flag {
  bool vertical;
  Color bands[3];
};
// Indexed by language code, so the order must stay that of the codes; the empty English entry only
// holds its place, since drawFlag returns before reading it.
constexpr Flag kStripeFlags[] = {
    {false, {{0, 0, 0}, {221, 0, 0}, {255, 206, 0}}},          // German
    {false, {}},                                              // English: drawn as a cross
    {true, {{0, 35, 149}, {255, 255, 255}, {237, 41, 57}}},   // French
    {true, {{0, 146, 70}, {255, 255, 255}, {206, 43, 55}}},   // Italian
    {false, {{255, 255, 255}, {0, 57, 166}, {213, 43, 30}}},  // Russian
};

void drawFlag(Canvas& canvas, int language, const Rect& area) {
  if (language == lang::English) {
    const Color blue{1, 33, 105}, white{255, 255, 255}, red{200, 16, 46};
    canvas.fillRect(area, blue);
    const int cx = (area.left + area.right) / 2, cy = (area.top + area.bottom) / 2;
    // The minimums keep both crosses visible on a very small area; at height 30 the white arm
    // takes 10 and the red one 6, so white still borders the red.
    const int wide = std::max(2, area.height() / 3), narrow = std::max(1, area.height() / 5);
    canvas.fillRect({area.left, cy - wide / 2, area.right, cy + wide / 2 + 1}, white);
    canvas.fillRect({cx - wide / 2, area.top, cx + wide / 2 + 1, area.bottom}, white);
    canvas.fillRect({area.left, cy - narrow / 2, area.right, cy + narrow / 2 + 1}, red);
    canvas.fillRect({cx - narrow / 2, area.top, cx + narrow / 2 + 1, area.bottom}, red);
    return;
  }
  const Flag& flag = kStripeFlags[language];
  for (int i = 0; i < 3; ++i) {
    Rect band = area;
    if (flag.vertical) {
      // Multiplying before dividing makes each band start where the last one ended, with no gap
      // from rounding: a width of 14 splits at 0, 4, 9 and 14.
      band.left = area.left + area.width() * i / 3;
      band.right = area.left + area.width() * (i + 1) / 3;
    } else {
      band.top = area.top + area.height() * i / 3;
      band.bottom = area.top + area.height() * (i + 1) / 3;
    }
    canvas.fillRect(band, flag.bands[i]);
  }
}

}  // namespace

DialogTemplate languageDialogTemplate() {
  DialogTemplate t;
  t.id = kLanguageDialogId;
  t.caption = u"Language/Sprache/Langue/lingua/Язык";
  t.size = {170, 126};
  const char16_t* names[kLanguages] = {u"Deutsch", u"English", u"Francais", u"Italiano", u"по-русски"};
  // The radio buttons stay one run of controls: that run is their group.
  for (int i = 0; i < kLanguages; ++i) {
    // Rows are 18 units apart, so the tops run 8, 26, 44, 62, 80; the flags below use the same
    // formula to stay level with their buttons.
    const int top = 8 + 18 * i;
    t.controls.push_back({.id = LangGerman + i,
                          .kind = ControlKind::RadioButton,
                          .label = names[i],
                          .rect = {40, top + 2, 110, top + 12},
                          .groupStart = i == 0});
  }
  for (int i = 0; i < kLanguages; ++i) {
    const int top = 8 + 18 * i;
    t.controls.push_back({.id = LangFirstFlag + i, .kind = ControlKind::Picture, .rect = {8, top, 32, top + 14}});
  }
  t.controls.push_back({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = {118, 8, 162, 22}});
  t.controls.push_back({.id = IdCancel, .kind = ControlKind::Button, .label = u"Отмена", .rect = {118, 26, 162, 40}});
  return t;
}

void LanguageDialogProcedure::onInit(DialogContext& dialog) {
  dialog.setChecked(LangGerman + context_.language.effective(), true);
}

void LanguageDialogProcedure::onCommand(DialogContext& dialog, int control, Notify notify) {
  if (notify != Notify::Clicked) return;
  if (control == IdOk) return confirm(dialog);
  if (control == IdCancel) dialog.end(IdCancel);
}

void LanguageDialogProcedure::onPaint(DialogContext&, int control, Canvas& canvas) {
  const int language = control - LangFirstFlag;
  // Also guards the index into the flag table.
  if (language < 0 || language >= kLanguages) return;
  const Size size = canvas.deviceSize();
  drawFlag(canvas, language, {0, 0, size.cx, size.cy});
}

void LanguageDialogProcedure::confirm(DialogContext& dialog) {
  // Russian is the fallback: the loop tests only the four languages before it, so no checked
  // button at all also gives Russian.
  int chosen = lang::Russian;
  for (int language = lang::German; language < lang::Russian; ++language)
    if (dialog.isChecked(LangGerman + language)) {
      chosen = language;
      break;
    }
  if (chosen != context_.language.code()) {
    OptionsRecord& options = context_.settings.options;
    options.language = static_cast<std::uint8_t>(chosen);
    // A failed write keeps the old file; the language still holds for this run.
    writeOptionsRecord(context_.configDir, options);
    // Must be read before switchTo, because the retitling needs both the old and the new language.
    const int before = context_.language.effective();
    context_.language.switchTo(chosen, mainMenu_, context_.log);
    presentation::retitleForLanguage(context_.workspace, before, context_.language.effective());
    lang::buildMessageIndex(context_.ui, context_.language, context_.messages, context_.dataDir, false);
  }
  dialog.end(IdOk);
}

int runLanguageDialog(AppContext& context) {
  const DialogTemplate templ = languageDialogTemplate();
  LanguageDialogProcedure procedure(context, context.frame->mainMenu());
  const int result = lang::runDialog(context.ui, context.language, templ, procedure);
  context.frame->updateTitle();
  return result;
}

void registerLanguageCommands(AppContext& context, CommandHandlers& handlers) {
  // The context is captured by reference and must outlive the handlers.
  handlers.set(CmdLanguage, [&context] { runLanguageDialog(context); });
}

}  // namespace korva::app
