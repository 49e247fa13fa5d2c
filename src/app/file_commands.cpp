/*
 * Moves directories and dialog choices between the application's settings and the file selection
 * code: stored directories go in before a choice and come back out after it. fileChoiceEnv builds
 * the environment the file dialogs run in, with hooks that answer from the shared context, so that
 * context must outlive it. An environment kept for longer needs applyFileChoiceSettings before
 * each use. takeStartFiles chains editors by file extension, and the newest one is asked first.
 */
#include "korva/app/file_commands.h"

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/presentation/kbf.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/series/series_reader.h"
#include "korva/tables/table_description.h"

namespace korva::app {

namespace fs = std::filesystem;

namespace {

// Fills only an empty directory, so one already chosen in this session wins over the stored
// setting.
void takeDirectory(fs::path& dir, const std::u16string& stored) {
  if (dir.empty() && !stored.empty()) dir = fs::path(stored);
}

// As the start record keeps a directory: with its final separator once set.
std::u16string storedDirectory(const fs::path& dir) {
  std::u16string text = dir.u16string();
  // An empty path stays empty rather than becoming "/", which would read back as the root. "/data"
  // becomes "/data/", and "/data/" is left as it is.
  if (!text.empty() && text.back() != u'/') text.push_back(u'/');
  return text;
}

}  // namespace

void keepStandardDirectories(AppContext& ctx) {
  ctx.settings.start.dataDirectory = storedDirectory(ctx.files.dataDir);
  ctx.settings.start.formatDirectory = storedDirectory(ctx.files.formatDir);
  ctx.settings.start.archiveDirectory = storedDirectory(ctx.files.archiveDir);
}

void applyFileChoiceSettings(AppContext& ctx, series::FileChoiceEnv& env) {
  series::FileSelection& f = ctx.files;
  takeDirectory(f.dataDir, ctx.settings.start.dataDirectory);
  takeDirectory(f.formatDir, ctx.settings.start.formatDirectory);
  takeDirectory(f.archiveDir, ctx.settings.start.archiveDirectory);
  takeDirectory(f.tableDir, ctx.settings.tableDirectory);
  env.standardDialogs = ctx.settings.standardFileDialogs;
  env.standardForDescriptions = ctx.settings.options.sameForKbfTbf != 0;
}

series::FileChoiceEnv fileChoiceEnv(AppContext& ctx) {
  series::FileChoiceEnv env{ctx.ui, ctx.language, ctx.messages, ctx.files, {}, ctx.configDir};
  applyFileChoiceSettings(ctx, env);
  // Reads the option at each call, so a long-lived environment follows a changed setting; the two
  // dialog flags are copied and do not.
  auto oldFormatNames = [&ctx] { return ctx.settings.options.oldFormatFiles != 0; };

  env.hooks.yesNo = [&ctx](std::u16string_view question, int defaultAnswer) {
    return presentation::yesNoQuestion(ctx.ui, ctx.language, question, defaultAnswer);
  };
  env.hooks.buildChannelList = [&ctx, oldFormatNames](const fs::path& path) {
    std::u16string list;
    return series::buildChannelList(ctx.seriesReader, path, oldFormatNames(), list);
  };
  env.hooks.filters.descriptionFits = [&ctx, oldFormatNames](char kind, const fs::path& path) {
    if (kind != 'k' && kind != 't') return true;
    std::u16string channels;
    // The channels come from the data file selected at the moment of the call; if its list cannot
    // be built, no description fits.
    if (series::buildChannelList(ctx.seriesReader, ctx.files.dataFilePath, oldFormatNames(), channels) != 0)
      return false;
    if (kind == 't') return tables::tableDescriptionFitsFile(path, channels, oldFormatNames());
    presentation::GraphDescription d;
    if (presentation::readDescription(path, d, ctx.log) != 0) return false;
    return presentation::descriptionFits(d, channels, oldFormatNames());
  };
  env.hooks.readGraphDescription = [&ctx](const fs::path& path, series::DescriptionSummary& s) {
    presentation::GraphDescription d;
    if (presentation::readDescription(path, d, ctx.log) != 0) return false;
    s.title = d.title;
    s.xFormula = d.xFormula;
    for (std::size_t i = 0; i < s.formulas.size(); ++i) s.formulas[i] = d.curves[i].formula;
    return true;
  };
  env.hooks.readTableDescription = [&ctx](const fs::path& path, series::DescriptionSummary& s) {
    tables::TableDescription d;
    if (tables::readTableDescription(path, d, ctx.log) != 0) return false;
    s.title = d.title;
    for (std::size_t i = 0; i < s.formulas.size(); ++i) s.formulas[i] = d.columns[i].formula;
    return true;
  };
  return env;
}

bool hasFileExtension(const fs::path& file, std::string_view upper) {
  const std::string ext = file.extension().string();
  // For "KBF" the extension must have four characters, dot included. ".kbf" and ".KBF" then match,
  // while the mixed ".Kbf" equals neither form and fails.
  if (ext.size() != upper.size() + 1 || ext[0] != '.') return false;
  std::string lower(upper);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string_view e = std::string_view(ext).substr(1);
  return e == upper || e == lower;
}

void takeStartFiles(AppContext& ctx, std::string_view upper, std::function<void(const fs::path&)> edit) {
  auto& provider = ctx.providers.workspace.editFile;
  // The old provider is copied into the new one before being replaced, which links the chain. A
  // file with another extension goes on to it; with no earlier provider the answer is false. True
  // means the file was taken, whatever the edit callback made of it.
  provider = [previous = provider, upper = std::string(upper), edit = std::move(edit)](const fs::path& file) {
    if (!hasFileExtension(file, upper)) return previous && previous(file);
    edit(file);
    return true;
  };
}

void registerFileCommands(AppContext& ctx, CommandHandlers& handlers) {
  auto directory = [&ctx](char kind) {
    return [&ctx, kind] {
      series::FileChoiceEnv env = fileChoiceEnv(ctx);
      if (series::defineStandardDirectory(env, kind) == 0) keepStandardDirectories(ctx);
    };
  };
  handlers.set(CmdDataDirectory, directory('M'));
  handlers.set(CmdFormatDirectory, directory('K'));
  handlers.set(CmdArchiveDirectory, directory('A'));
}

}  // namespace korva::app
