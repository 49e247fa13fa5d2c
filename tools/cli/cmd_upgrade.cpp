// korvamon-cli upgrade-dos, upgrade-dos5, v4copy: the conversions of older measurement
// files without dialogs. --comment TEXT and --unit CH=UNIT (CH: channel number from 1, or
// designation) give the series information the dialog would ask for.
#include <charconv>
#include <cstdio>
#include <string>

#include "cli.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/series/legacy.h"
#include "korva/series/series_reader.h"
#include "korva/text.h"

namespace korva::cli {

namespace {

using namespace korva::series;

// Converts measurement files between layouts from the command line. `parse` collects the file,
// comment and units in a SeriesInformation, and applyInformation puts them into a series header.
// For upgrade-dos that happens in a callback during the conversion; for v4copy, storeInformation
// first rewrites the header of the file itself; upgrade-dos5 takes no information. The code -1
// means that the error was already printed, and it becomes the status 2 without another message.
struct SeriesInformation {
  std::string file;
  bool hasComment = false;
  std::u16string comment;
  std::vector<std::pair<std::string, std::u16string>> units;  // channel, unit
};

bool parse(const std::vector<std::string>& args, bool withInformation, SeriesInformation& info) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (withInformation && a == "--comment" && i + 1 < args.size()) {
      info.hasComment = true;
      info.comment = fromUtf8(args[++i]);
    } else if (withInformation && a == "--unit" && i + 1 < args.size()) {
      const std::string& spec = args[++i];
      std::size_t eq = spec.find('=');
      // The first '=' splits the word, so a unit may itself contain one. "=V" is refused for want
      // of a channel; "3=" is accepted with an empty unit, which applyInformation later replaces
      // by the default.
      if (eq == std::string::npos || eq == 0) return false;
      info.units.emplace_back(spec.substr(0, eq), fromUtf8(spec.substr(eq + 1)));
    } else if (info.file.empty() && !a.starts_with("--")) {
      info.file = a;
    } else {
      return false;
    }
  }
  return !info.file.empty();
}

// The channel a --unit names, or -1.
int channelOf(const SeriesHeader& h, const std::string& name) {
  int number = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
  // A name that is a number throughout is only taken as a position: "2" gives index 1, and "5" in
  // a file of 3 channels gives -1 without a look at the designations.
  if (ec == std::errc() && end == name.data() + name.size()) return number >= 1 && number <= h.channelCount ? number - 1 : -1;
  for (int i = 0; i < h.channelCount; ++i)
    if (toUtf8(channelDesignation(h.channels[i])) == name) return i;
  return -1;
}

// What the series information dialog would do: the comment, the units given, and the
// proposed unit for every channel still without one. 0, or -1 for an unknown channel.
int applyInformation(const SeriesInformation& info, SeriesHeader& h) {
  // A comment longer than kCommentUnits - 1 units is cut without a message; units are cut in the
  // same way below.
  if (info.hasComment) h.comment = info.comment.substr(0, kCommentUnits - 1);
  for (const auto& [channel, unit] : info.units) {
    int i = channelOf(h, channel);
    if (i < 0) {
      // Reported here, where the channel's name is known; the -1 keeps the callers from reporting
      // it again.
      fail(kCodeNoSuchChannel, channel);
      return -1;
    }
    h.channels[i].unit = unit.substr(0, kUnitUnits - 1);
  }
  // Has to follow the units given, so that defaults only go to channels still blank.
  for (int i = 0; i < h.channelCount; ++i)
    if (h.channels[i].unit.empty()) h.channels[i].unit = defaultUnit(channelDesignation(h.channels[i]));
  return 0;
}

int usage(const char* text) {
  std::fprintf(stderr, "usage: korvamon-cli %s\n", text);
  return fail(kCodeUsage);
}

int finished(int code, const std::string& file) {
  if (code == -1) return 2;  // already reported
  if (code != 0) return fail(code);
  std::printf("%s: conversion is finished\n", file.c_str());
  return 0;
}

int upgradeDos(const std::vector<std::string>& args) {
  SeriesInformation info;
  if (!parse(args, true, info)) return usage("upgrade-dos FILE [--comment TEXT] [--unit CH=UNIT]...");
  int code = upgradeOldDos(info.file, [&](SeriesHeader& h) { return applyInformation(info, h); });
  return finished(code, info.file);
}

int upgradeDos5Command(const std::vector<std::string>& args) {
  SeriesInformation info;
  // `false` makes --comment and --unit count as unknown options, which ends in the usage text.
  if (!parse(args, false, info)) return usage("upgrade-dos5 FILE");
  return finished(upgradeDos5(info.file), info.file);
}

// Puts the series information into the finished current-layout file, as the information
// step of a recording does before the copy.
int storeInformation(const SeriesInformation& info) {
  SeriesReader reader;
  int code = openSeries(reader, info.file);
  if (code != 0) return code;
  // A copy, because the reader is closed before the file is replaced.
  SeriesHeader h = reader.header;
  bool current = reader.layout == Layout::Current;
  closeSeries(reader);
  if (!current) return kCodeAlreadyNew;
  // Done before the file's bytes are touched, so an unknown channel leaves the file as it was.
  if (applyInformation(info, h) != 0) return -1;
  auto bytes = readFile(info.file);
  // A file shorter than its header length would make the copy below write past the end of `bytes`.
  if (!bytes || bytes->size() < h.headerLength) return kCodeCannotReadHeader;
  auto image = encodeSeriesHeader(h);
  // Only the first headerLength bytes are exchanged; the values behind them are written back
  // unchanged.
  std::copy_n(image.begin(), h.headerLength, bytes->begin());
  return atomicReplace(info.file, *bytes) ? 0 : kCodeCannotOpen;
}

int version4Copy(const std::vector<std::string>& args) {
  SeriesInformation info;
  if (!parse(args, true, info)) return usage("v4copy FILE [--comment TEXT] [--unit CH=UNIT]...");
  // Without --comment or --unit this step is skipped, and no default units are filled in here
  // either. With one of them the source file is changed before the copy is made, and stays changed
  // if the copy then fails.
  if (info.hasComment || !info.units.empty()) {
    int code = storeInformation(info);
    if (code != 0) return code == -1 ? 2 : fail(code);
  }
  int code = writeVersion4Copy(info.file, lang::English);
  if (code != 0) return fail(code);
  std::printf("%s: version-4 copy written\n", info.file.c_str());
  return 0;
}

const CliCommand upgradeDosCommand("upgrade-dos", "upgrade-dos FILE [--comment T] [--unit CH=U]  oldest DOS file to the current layout", upgradeDos);
const CliCommand upgradeDos5Cmd("upgrade-dos5", "upgrade-dos5 FILE         DOS 5.0/5.1 file to the current layout", upgradeDos5Command);
const CliCommand v4copyCommand("v4copy", "v4copy FILE [--comment T] [--unit CH=U]  rewrite a file in the version-4 layout", version4Copy);

}  // namespace

}  // namespace korva::cli
