/*
 * Runs the commands that convert measurement files, join two of them and show the information text
 * of a series. A command lets the user choose its source, passes it to the series functions and
 * reports the returned code: 0 is success, and a cancelled step ends without an error message. The
 * choice travels through ctx.files, which the dialogs fill and the later steps read, so the order
 * of the calls matters. The handlers share one shell and the one ctx.seriesReader, and work
 * through their files one after another.
 */
#include "korva/app/exchange_commands.h"

#include <ctime>
#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/file_commands.h"
#include "korva/output/print.h"
#include "korva/presentation/select_window_dialog.h"
#include "korva/presentation/text_window.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/series/conversion_dialog.h"
#include "korva/series/file_selection.h"
#include "korva/series/information_dialog.h"
#include "korva/series/information_file.h"
#include "korva/series/legacy.h"
#include "korva/series/link_files.h"
#include "korva/series/series_information.h"
#include "korva/series/tdm_export.h"
#include "korva/series/text_export.h"
#include "korva/series/text_import.h"
#include "korva/text.h"

namespace korva::app {

namespace {

namespace fs = std::filesystem;

// The kQuestion numbers are positions in the language's question texts, so they have to follow the
// order of that table.
constexpr int kQuestionOverwrite = 3;
constexpr int kQuestionFinished = 13;
constexpr int kQuestionConversionOfFile = 21;
constexpr int kQuestionWindowForInfo = 5;  // "Select window for data info"
constexpr int kLabelDataFile = 0;          // "Data file: "
constexpr int kExportNameKind = 1;
constexpr int kSeriesNameKind = 0;
// Message code shown when the name of a chosen file fails checkFileKind.
constexpr int kNotMeasurementFile = 122;

class ExchangeShell {
 public:
  explicit ExchangeShell(AppContext& ctx) : ctx(ctx) {}

  void defineFormat() {
    // The dialog works on a copy, so leaving it by anything but OK keeps the current settings.
    series::ConversionOptions options = ctx.settings.conversion;
    series::ConversionOptionsProcedure procedure(options, saveOptions, [this] {
      ctx.ui.showHelp(ctx.language.effective(), series::kConversionHelpTopic);
    });
    if (lang::runDialog(ctx.ui, ctx.language, series::conversionOptionsTemplate(), procedure) != IdOk) return;
    // The new options apply from here on, even when they are not to be saved or writing them
    // fails.
    ctx.settings.conversion = options;
    if (saveOptions && !series::writeConversionOptions(ctx.configDir, options))
      lang::showError(ctx.ui, ctx.language, ctx.messages, series::kCodeCannotOpen);
  }

  void exportText() {
    series::FileChoiceEnv env = fileChoiceEnv(ctx);
    const std::vector<fs::path> sources = chooseSources(env);
    // The overwrite callback can answer only yes or no. A cancelled question is therefore noted
    // here, and the loop reads it after the export returns.
    bool stopped = false;
    series::ExportQuestions questions;
    // askFileName returns 0 when a name was entered and leaves it in ctx.files.enteredName. The
    // folder is read at that moment, so it is the one of the source being converted once
    // sourceCheckCode has set it.
    questions.askName = [&]() -> std::optional<fs::path> {
      if (series::askFileName(env, kExportNameKind) != 0) return std::nullopt;
      return ctx.files.dataDir / ctx.files.enteredName;
    };
    questions.overwrite = [&] {
      // An answer of 1 means yes and a negative one cancel; anything else is no, which refuses
      // this file and lets the loop go on.
      const int answer = presentation::yesNoQuestion(ctx.ui, ctx.language, question(kQuestionOverwrite), 0);
      stopped = answer < 0;
      return answer == 1;
    };
    bool exported = false;
    for (const fs::path& source : sources) {
      // Besides checking the file, this makes it the current one. A failed check ends the whole
      // run here, while an error from exportText below is shown and the next file follows.
      if (env.standardDialogs) {
        if (const int code = sourceCheckCode(source); code != 0) {
          lang::showError(ctx.ui, ctx.language, ctx.messages, code,
                          question(kQuestionConversionOfFile) + source.u16string());
          break;
        }
      }
      const int code = series::exportText(ctx.seriesReader, source, ctx.settings.conversion, ctx.language, questions);
      // Cancelling ends the run silently, but files exported before it still count for the closing
      // message.
      if (code == series::kCodeCancelled) break;
      if (code != 0) lang::showError(ctx.ui, ctx.language, ctx.messages, code, aboutFile(sources, source));
      // One successful file is enough, so a later failure does not take the flag back.
      exported = exported || code == 0;
      if (stopped) break;  // the overwrite question was cancelled: no further files
    }
    if (exported && env.standardDialogs) finished(CmdMwfToTxt);
  }

  void importText() {
    series::FileChoiceEnv env = fileChoiceEnv(ctx);
    auto text = chooseSeries(env, 'X');
    if (!text) return;
    series::ImportQuestions questions;
    questions.askName = [&]() -> std::optional<fs::path> {
      if (series::askFileName(env, kSeriesNameKind) != 0) return std::nullopt;
      return ctx.files.dataDir / ctx.files.enteredName;
    };
    // Receives the offending line from importText; it is used for the two codes that concern a
    // single line.
    std::u16string rejected;
    const int code = series::importText(*text, ctx.settings.conversion, ctx.language, questions,
                                        series::localRecordingDate(std::time(nullptr)), nullptr, &rejected);
    if (code == series::kCodeCancelled) return;
    if (code != 0) {
      // Which line stopped the header, so the user sees what to mend (the message ends with
      // its line break).
      std::u16string where;
      if (code == series::kCodeTextBadHeader)
        where = format(ctx.language.text(lang::Block::MessageTexts, lang::TextLineNotUnderstood),
                       u"\"" + rejected + u"\"");
      else if (code == series::kCodeTextBadValue)
        where = u" \"" + rejected + u"\"";  // the message ends with "Line:"
      lang::showError(ctx.ui, ctx.language, ctx.messages, code, where);
      return;
    }
    finished(CmdTxtToMwf);
  }

  void exportTdm() {
    series::FileChoiceEnv env = fileChoiceEnv(ctx);
    bool exported = false;
    const std::vector<fs::path> sources = chooseSources(env);
    for (const fs::path& source : sources) {
      // The export below runs only if this check gave 0, so a failed check goes straight to the
      // message and then to the next file.
      int code = env.standardDialogs ? sourceCheckCode(source) : 0;
      // A refusal is reported apart from the code and with its own caption and text. It has to be
      // tested first, because the file is then skipped without looking at the code.
      series::TdmRefusal refusal = series::TdmRefusal::None;
      if (code == 0) code = series::exportTdm(ctx.seriesReader, source, ctx.language, refusal);
      // Restores the arrow before a message box can open, whatever shape the cursor had during the
      // export.
      ctx.ui.setCursor(CursorShape::Arrow);
      if (refusal != series::TdmRefusal::None) {
        const auto text = series::tdmRefusalText(ctx.language.code(), refusal);
        ctx.ui.messageBox(std::u16string(text.text) + aboutFile(sources, source), text.caption, MessageButtons::Ok,
                          MessageIcon::Error);
        continue;
      }
      if (code == series::kCodeCancelled) break;
      if (code != 0) {
        const std::u16string extra =
            env.standardDialogs ? u"\n" + question(kQuestionConversionOfFile) + source.u16string() : std::u16string();
        lang::showError(ctx.ui, ctx.language, ctx.messages, code, extra);
        continue;
      }
      exported = true;
    }
    if (exported) finished(CmdMwfToTdm);
  }

  void combine() {
    series::FileChoiceEnv env = fileChoiceEnv(ctx);
    series::LinkSource first, second;
    // The order of choosing is the order of linking. The reader is used again for the second file,
    // so each LinkSource must itself hold what checkLinkPair and writeLinkedSeries need.
    for (series::LinkSource* s : {&first, &second}) {
      auto path = chooseSeries(env, 'M');
      if (!path) return;
      if (int code = series::readLinkSource(ctx.seriesReader, *path, *s); code != 0) {
        lang::showError(ctx.ui, ctx.language, ctx.messages, code);
        return;
      }
    }
    int warning = 0;
    const int code = series::checkLinkPair(first, second, warning);
    // A warning does not stop the command. If there is an error as well, the user sees the warning
    // first and then the error.
    if (warning != 0) lang::showError(ctx.ui, ctx.language, ctx.messages, warning);
    if (code != 0) {
      lang::showError(ctx.ui, ctx.language, ctx.messages, code);
      return;
    }
    if (series::askFileName(env, kSeriesNameKind) != 0) return;
    std::u16string target = (ctx.files.dataDir / ctx.files.enteredName).u16string();
    // A name without the suffix gets it: "sum" becomes "sum.MWF", while "sum.mwf" stays as it is.
    if (target.find(u".MWF") == std::u16string::npos && target.find(u".mwf") == std::u16string::npos) target += u".MWF";
    std::uint32_t notCopied = 0;
    const int written = series::writeLinkedSeries(first, second, fs::path(target), notCopied);
    // Only this code shows notCopied with its message. Success is silent here, unlike the
    // conversions.
    if (written == series::kCodeLinkStopped)
      lang::showError(ctx.ui, ctx.language, ctx.messages, written, format(u"%25ld", notCopied));
    else if (written != 0)
      lang::showError(ctx.ui, ctx.language, ctx.messages, written);
  }

  // "Show dat file information": the information file of the active graph's series, else one
  // the user chooses.
  void showInformation() {
    const presentation::PresentationWindow& w = ctx.workspace.windows[static_cast<std::size_t>(ctx.workspace.active)];
    fs::path file;
    std::u16string comment;
    if (w.kind == presentation::WindowKind::Graph && !w.graph.dataFileName.empty()) {
      // The folder stored with the window comes first, since the current data folder may have
      // changed after the graph was loaded.
      fs::path dir = w.dataDirectory.empty() ? ctx.files.dataDir : fs::path(w.dataDirectory);
      file = series::informationFilePath(dir / fs::path(toUtf8(w.graph.dataFileName)));
      comment = w.graph.comment;
    }
    AppContext& c = ctx;
    const auto print = [&c](std::u16string_view title, const std::vector<std::u16string>& lines) {
      output::printInformationLines(c.ui, c.language, c.messages, title, lines);
    };
    // A false result ends the command before a window is chosen, so the workspace stays untouched.
    if (!series::showMeasurementInformation(ctx.ui, ctx.language, file, comment, ctx.files.dataDir, print)) return;
    presentation::Workspace& ws = ctx.workspace;
    const presentation::WindowChoice choice =
        presentation::selectWindowDialog(ctx.ui, ctx.language, ws.windowCount, ws.active, kQuestionWindowForInfo);
    if (choice.position < 0) return;
    const int target = presentation::windowOfPosition(choice.position, ws.active);
    // The step has to be recorded before the target window changes; otherwise undo would keep the
    // new text instead of the old content.
    ws.undo->recordCommand(ws, CmdInformation, target);
    // The text is put together before the target is cleared: if the user picks the active window,
    // w and t are the same object.
    const std::u16string text =
        comment + u"\r\n" + format(u"%s %s", ctx.language.text(lang::Block::FileLabels, kLabelDataFile), w.graph.dataFileName);
    presentation::PresentationWindow& t = ws.windows[static_cast<std::size_t>(target)];
    t.graph.main = {};
    t.graph.overlay = {};
    t.primary.clear();
    appendUtf16Le(t.primary, text);
    // Two zero bytes are one UTF-16 terminator, so the text "A" is stored as 41 00 00 00.
    t.primary.insert(t.primary.end(), {0, 0});
    t.kind = presentation::WindowKind::Text;
    // Marks the window as not yet drawn, and the call below asks for its repainting with the new
    // content.
    t.drawn = false;
    presentation::invalidateWindow(ws, target);
    // This is only a notice: a line wider than the window is reported, but the text stays in
    // place.
    if (presentation::longestLine(text) > static_cast<std::size_t>(presentation::charactersPerLine(ws.layout, target)))
      lang::showError(ctx.ui, ctx.language, ctx.messages, presentation::TextTooLarge);
  }

  // "Conv. MWF (DOS) ->new MWF- Format" and "Conv. MWF (KORVAmonsys/DOS 5.1)".
  void upgrade(std::uint32_t command) {
    series::FileChoiceEnv env = fileChoiceEnv(ctx);
    // The command decides three things together: the kind letter of the file choice, the
    // conversion, and whether the user edits the header, which happens for the oldest format
    // alone.
    const bool oldest = command == CmdDosToMwf;
    auto chosen = chooseSeries(env, oldest ? 'm' : '5');
    if (!chosen) return;
    const int code = oldest ? series::upgradeOldDos(*chosen, [&env](series::SeriesHeader& header) {
                                return series::editSeriesInformation(env, header);
                              })
                            : series::upgradeDos5(*chosen);
    if (code == series::kCodeCancelled) return;
    if (code != 0) lang::showError(ctx.ui, ctx.language, ctx.messages, code);
    // An invalid value ends the conversion with the scans before it written.
    if (code == 0 || code == series::kCodeConversion) finished(command);
  }

 private:
  // The standard open dialog or the own one; the chosen path, or nullopt when cancelled.
  std::optional<fs::path> chooseSeries(series::FileChoiceEnv& env, char kind) {
    // Both dialogs return 0 for a choice and leave the path in ctx.files, from where it is copied
    // to the caller.
    const int chosen = env.standardDialogs ? series::selectFileStandard(env, kind) : series::selectFile(env, kind);
    if (chosen != 0) return std::nullopt;
    return ctx.files.dataFilePath;
  }

  // The measurement files a conversion works through, in turn; empty when cancelled. The
  // standard dialog offers several at once when every target is named after its source.
  std::vector<fs::path> chooseSources(series::FileChoiceEnv& env) {
    // If targetName is not 0, one file is chosen at a time. An empty result makes the callers'
    // loops do nothing, so no closing message appears either.
    if (!env.standardDialogs || ctx.settings.conversion.targetName != 0) {
      auto one = chooseSeries(env, 'M');
      return one ? std::vector<fs::path>{*one} : std::vector<fs::path>{};
    }
    FileRequest request;
    request.directory = ctx.files.dataDir;
    request.fileName = u"*.mwf";
    request.filters = series::standardFilters('M', ctx.language.code());
    request.defaultSuffix = u"MWF";
    return ctx.ui.chooseFiles(request);
  }

  // The checks of a chosen file before it is converted (its name, BuildChannelList): 0 or the
  // message. The file becomes the current one.
  int sourceCheckCode(const fs::path& path) {
    // These three fields change even if a check below fails. The name test reads dataFileName, so
    // they have to be set first.
    ctx.files.dataDir = path.parent_path();
    ctx.files.dataFileName = path.filename().u16string();
    ctx.files.dataFilePath = path;
    if (series::checkFileKind(0, ctx.files.dataFileName) != 0) return kNotMeasurementFile;
    std::u16string list;
    // The list itself is dropped; the call serves to learn whether the channels of the file can be
    // read.
    return series::buildChannelList(ctx.seriesReader, path, ctx.settings.options.oldFormatFiles != 0, list);
  }

  // With several files a message has to say which one it is about.
  std::u16string aboutFile(const std::vector<fs::path>& sources, const fs::path& source) const {
    // With a single source the user knows which file is meant, so nothing is added.
    if (sources.size() < 2) return {};
    return u"\n" + question(kQuestionConversionOfFile) + source.u16string();
  }

  std::u16string question(int index) const {
    return std::u16string(ctx.language.text(lang::Block::QuestionTexts, index));
  }

  // "conversion is finished", captioned with the command's menu text.
  void finished(std::uint32_t command) {
    std::u16string caption;
    // Only rows of kind 2 with this command count. If none matches, the caption stays empty and
    // the message is still shown.
    for (const auto& r : lang::mainMenuTable(ctx.language.effective()))
      if (r.kind == 2 && r.command == command) caption = r.text;
    // The "&" marks the shortcut letter in a menu text and would show up in a window title, so a
    // space takes its place.
    for (char16_t& c : caption)
      if (c == u'&') c = u' ';
    ctx.ui.messageBox(question(kQuestionFinished), caption, MessageButtons::Ok, MessageIcon::Information);
  }

  AppContext& ctx;
  bool saveOptions = true;  // "Save options?": yes at every start, then the last choice
};

}  // namespace

void registerExchangeCommands(AppContext& ctx, CommandHandlers& handlers) {
  // The handlers own the shell together, so its saveOptions carries over from one use of the
  // format dialog to the next. It refers to ctx, which must outlive the handlers.
  auto shell = std::make_shared<ExchangeShell>(ctx);
  handlers.set(CmdDefineFormat, [shell] { shell->defineFormat(); });
  handlers.set(CmdMwfToTxt, [shell] { shell->exportText(); });
  handlers.set(CmdTxtToMwf, [shell] { shell->importText(); });
  handlers.set(CmdMwfToTdm, [shell] { shell->exportTdm(); });
  handlers.set(CmdCombine, [shell] { shell->combine(); });
  handlers.set(CmdDosToMwf, [shell] { shell->upgrade(CmdDosToMwf); });
  handlers.set(CmdInformation, [shell] { shell->showInformation(); });
  handlers.set(CmdDos51ToMwf, [shell] { shell->upgrade(CmdDos51ToMwf); });
}

}  // namespace korva::app
