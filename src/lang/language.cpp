/*
 * Looks up texts in the built-in language tables and puts them into menus and dialogs. Free
 * functions take a language number, while Language keeps the current code and a pointer to that
 * language's tables. switchTo sets both; text() gives empty views until it has run, but the
 * prompt, dialog and child-menu lookups go by the code alone and need no switch first. A dialog
 * run through runDialog gets its caption and labels before the caller's own onInit, so that
 * procedure can still overwrite them.
 */
#include "korva/lang/language.h"

#include <algorithm>

#include "korva/text.h"
#include "korva/lang/table_text.h"
#include "language_tables.h"

namespace korva::lang {

namespace {

// Indexed by the effective language, so the order must follow LanguageCode.
constexpr std::u16string_view kSwitchLogTexts[] = {
    u"Language: Deutsch ", u"Language: English ", u"Language: Francais ", u"Language: Italian ",
    u"Language: По рускй ",
};

// The controls whose template label is a visible caption the table replaces. Edit fields,
// lists and pictures show data, not labels.
bool isLabelled(const ControlTemplate& control) {
  // Controls with an empty template label are left out. Otherwise an identifier without a table
  // text would be shown as "?%d?".
  switch (control.kind) {
    case ControlKind::Label:
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox:
      return !control.label.empty();
    default:
      return false;
  }
}

void setMenuText(MenuItem& item, std::u16string_view text) { item.text.assign(text); }

// Runs the caller's procedure with the captions and labels of the current language in place.
class TranslatedProcedure final : public DialogProcedure {
 public:
  TranslatedProcedure(const Language& language, const DialogTemplate& templ, DialogProcedure& inner)
      : language_(language), templ_(templ), inner_(inner) {}

  // The order matters: texts the inner procedure sets for its own controls must come after the
  // table texts.
  void onInit(DialogContext& ctx) override {
    applyDialogTexts(ctx, language_, templ_);
    inner_.onInit(ctx);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override { inner_.onCommand(ctx, control, notify); }
  void onTimer(DialogContext& ctx, int timer) override { inner_.onTimer(ctx, timer); }
  void onPaint(DialogContext& ctx, int control, Canvas& canvas) override { inner_.onPaint(ctx, control, canvas); }

 private:
  const Language& language_;
  const DialogTemplate& templ_;
  DialogProcedure& inner_;
};

}  // namespace

// Codes -1 and 5 both give 1, English, so the result can index an array of five languages.
int effectiveLanguage(int code) { return (code >= German && code <= Russian) ? code : English; }

std::span<const MenuTextRecord> mainMenuTable(int language) {
  return languageTables(effectiveLanguage(language)).mainMenu;
}

std::span<const MenuTextRecord> childMenuTable(int language, int table) {
  const auto& tables = languageTables(effectiveLanguage(language)).childMenus;
  // An unknown table gives an empty span, over which the callers' loops do nothing.
  if (table < 0 || table >= static_cast<int>(tables.size())) return {};
  return tables[static_cast<std::size_t>(table)];
}

std::span<const PromptRecord> promptTable(int language) { return languageTables(effectiveLanguage(language)).prompts; }

std::span<const DialogTextRecord> dialogTextTable(int language) {
  return languageTables(effectiveLanguage(language)).dialogTexts;
}

// The enum value is the index, so the shapes must stand in the order of Block.
int blockEntries(Block block) { return blockShapes()[static_cast<std::size_t>(block)].entries; }
int blockLength(Block block) { return blockShapes()[static_cast<std::size_t>(block)].length; }

Menu buildMenu(std::span<const MenuTextRecord> records) {
  Menu menu;
  // Points into the items of the last top-level menu. It stays valid because, while it is set,
  // records go into the sub-menu and not into the vector that holds it; a new title or sub-menu
  // replaces it.
  MenuItem* sub = nullptr;
  for (const auto& r : records) {
    if (r.kind == 0) break;
    if (r.kind == 1) {
      menu.items.push_back({MenuItem::Kind::Popup, std::u16string(r.text), 0, {}});
      sub = nullptr;
      continue;
    }
    if (menu.items.empty()) continue;  // nothing to hang it on
    auto& top = menu.items.back().items;
    auto& into = sub ? sub->items : top;
    switch (r.kind) {
      case 2: into.push_back({MenuItem::Kind::Command, std::u16string(r.text), r.command, {}}); break;
      case 3:
        // A sub-menu hangs on the top-level menu even when another one is still open, so there is
        // one level of nesting. The pointer must be taken after push_back, which may move the
        // items.
        top.push_back({MenuItem::Kind::Popup, std::u16string(r.text), 0, {}});
        sub = &top.back();
        break;
      case 4: into.push_back({MenuItem::Kind::Separator, {}, 0, {}}); break;
      case 5: sub = nullptr; break;
      default: break;
    }
  }
  return menu;
}

// The code is stored as given: 9 stays 9, while the tables and the log text are the English ones.
// Without a menu only the current language changes.
void Language::switchTo(int code, Menu* mainMenu, DebugLog& log) {
  code_ = code;
  const int language = effective();
  log.log(kSwitchLogTexts[language]);
  current_ = &languageTables(language);
  if (!mainMenu) return;

  // Positions, not a rebuild: items keep their identifiers and states, a record that finds
  // no matching item changes nothing.
  std::size_t top = 0, pos = 0;
  bool inSub = false;
  auto& menus = mainMenu->items;
  for (const auto& r : current_->mainMenu) {
    if (r.kind == 0) break;
    switch (r.kind) {
      case 1:
        if (top < menus.size() && menus[top].kind == MenuItem::Kind::Popup) setMenuText(menus[top], r.text);
        // From here top is one past the menu whose items follow, hence top - 1 for sub-menu
        // titles.
        ++top;
        pos = 0;
        inSub = false;
        break;
      case 3:
        if (top >= 1 && top - 1 < menus.size()) {
          auto& items = menus[top - 1].items;
          if (pos < items.size() && items[pos].kind == MenuItem::Kind::Popup) setMenuText(items[pos], r.text);
        }
        // The sub-menu takes one position in its menu and its commands take none. For item, sub,
        // item, endsub, item the outer positions are 0, 1 and 2.
        ++pos;
        inSub = true;
        break;
      case 5: inSub = false; break;
      // Counted without looking at inSub, so a separator inside a sub-menu would shift later
      // sub-menu titles. checkMenuStructure rejects such tables.
      case 4: ++pos; break;
      case 2:
        // Commands are matched by number; the position serves only the sub-menu titles.
        if (MenuItem* item = mainMenu->find(r.command)) setMenuText(*item, r.text);
        if (!inSub) ++pos;
        break;
      default: break;
    }
  }
}

void Language::rewriteChildMenu(Menu& menu, int table) const {
  for (const auto& r : childMenuTable(code_, table)) {
    if (r.kind == 0) break;
    if (MenuItem* item = menu.find(r.command)) setMenuText(*item, r.text);
  }
}

// Shared by blockText and Language::text; a negative or too large index gives an empty view.
static std::u16string_view entryOf(const LanguageTables& tables, Block block, int index) {
  const auto& entries = tables.blocks[static_cast<std::size_t>(block)];
  if (index < 0 || index >= static_cast<int>(entries.size())) return {};
  return entries[static_cast<std::size_t>(index)];
}

std::u16string_view blockText(int language, Block block, int index) {
  return entryOf(languageTables(effectiveLanguage(language)), block, index);
}

std::u16string_view Language::text(Block block, int index) const {
  return current_ ? entryOf(*current_, block, index) : std::u16string_view{};
}

// The first record with the command wins, and out keeps its old content when there is none.
bool Language::lookupPrompt(std::uint32_t command, std::u16string& out) const {
  for (const auto& r : promptTable(code_)) {
    if (r.command == command) {
      out.assign(r.text);
      return true;
    }
  }
  return false;
}

std::u16string Language::lookupDialogText(int id) const {
  for (const auto& r : dialogTextTable(code_))
    if (r.id == id) return std::u16string(r.text);
  return format(u"?%d?", id);
}

std::vector<int> labelledControls(const DialogTemplate& templ) {
  std::vector<int> ids;
  for (const auto& c : templ.controls)
    if (isLabelled(c)) ids.push_back(c.id);
  return ids;
}

std::u16string dialogLabel(std::u16string_view text) {
  std::u16string label(text.substr(0, 200));
  // The mark is a backslash followed by an n, not a line feed. Two units replace two, so the limit
  // of 200 still holds after the cut.
  if (auto at = label.find(u"\\n"); at != std::u16string::npos) label.replace(at, 2, u"  ");
  return label;
}

void setDialogTexts(DialogContext& dialog, const Language& language, std::span<const int> controls) {
  for (int id : controls) dialog.setText(id, dialogLabel(language.lookupDialogText(id)));
}

// The dialog's own identifier is looked up in the same table as the control identifiers, so both
// share one number range and a control number has the same text in every dialog.
void applyDialogTexts(DialogContext& dialog, const Language& language, const DialogTemplate& templ) {
  dialog.setCaption(language.lookupDialogText(templ.id));
  setDialogTexts(dialog, language, labelledControls(templ));
}

int runDialog(UserInterface& ui, const Language& language, const DialogTemplate& templ, DialogProcedure& procedure) {
  // Lives only for this call and holds references, so the caller's objects must last until the
  // dialog has ended.
  TranslatedProcedure translated(language, templ, procedure);
  return ui.runDialog(templ, translated);
}

}  // namespace korva::lang
