/*
 * Turns a file kind letter into a wildcard pattern and a directory, lists directories for a
 * chooser, and sorts measurement files into groups. A listing is plain text: directories and
 * places to jump to are marked by brackets, which entryKind and entryDirectory decode again. Where
 * a pattern cannot tell kinds apart, filterByKind thins the listing by looking into the files, and
 * it relies on listDirectory putting files first. The directories live in the caller's
 * FileSelection, which createSeriesDirectories may redirect to a new subdirectory.
 */
#include "korva/series/file_selection.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "korva/directories.h"
#include "korva/series/series_reader.h"
#include "korva/text.h"

namespace korva::series {

namespace fs = std::filesystem;

// Letters are case-sensitive: 'M', 'm' and '5' share one pattern but carry different settings, so
// the pattern alone does not identify the kind. An unlisted letter gives nullopt.
std::optional<FileKindInfo> fileKindInfo(char kind) {
  switch (kind) {
    case 'M': return FileKindInfo{'M', u"*.mwf", {0}, false, 1, 150};
    case 'm': return FileKindInfo{'m', u"*.mwf", {0}, true, 8, 150};
    case '5': return FileKindInfo{'5', u"*.mwf", {7}, true, 9, 150};
    case 'A': return FileKindInfo{'A', u"*.KRW", {8, 9}, false, 13, 150};
    case 'B': return FileKindInfo{'B', u"*.bmp", {4, 5}, false, 17, 150};
    case 'D': return FileKindInfo{'D', u"*.krd", {3}, false, 4, 150};
    case 'I': return FileKindInfo{'I', u"*.inf", {10}, false, 16, 150};
    case 'K': return FileKindInfo{'K', u"*.kbf", {1}, false, 2, 150};
    case 'k': return FileKindInfo{'k', u"*.kbf", {1}, false, 2, 151};
    case 'T': return FileKindInfo{'T', u"*.tbf", {2}, false, 3, 150};
    case 't': return FileKindInfo{'t', u"*.tbf", {2}, false, 3, 151};
    case 'X': return FileKindInfo{'X', u"*.txt", {6}, false, 5, 150};
    default: return std::nullopt;
  }
}

// Returns a reference into the selection, so assigning to it changes the directory for every kind
// that shares it. Any letter without its own case, such as 'M' or 'X', uses dataDir.
fs::path& kindDirectory(FileSelection& files, char kind) {
  switch (kind) {
    case 'A': return files.archiveDir;
    case 'B': return files.bitmapDir;
    case 'D': case 'K': case 'k': return files.formatDir;
    case 'T': case 't': return files.tableDir;
    default: return files.dataDir;
  }
}

namespace {

// Folds A to Z only; other letters must match exactly.
char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool matchFrom(std::u16string_view n, std::u16string_view p) {
  std::size_t ni = 0, pi = 0, starP = std::u16string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || lowerAscii(p[pi]) == lowerAscii(n[ni]))) {
      ++ni, ++pi;
    } else if (pi < p.size() && p[pi] == u'*') {
      // Remember where the star stands and first let it cover nothing. For "ab.mwf" against
      // "*.mwf", 'a' and 'b' each fail against '.', so the star grows by one twice, and the rest
      // then matches from index 2.
      starP = pi++, starN = ni;
    } else if (starP != std::u16string_view::npos) {
      // Only the latest star needs retrying, since letting an earlier one take more cannot open up
      // a match that this one misses.
      pi = starP + 1, ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

std::u16string lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = lowerAscii(c);
  return out;
}

}  // namespace

bool matchesPattern(std::u16string_view name, std::u16string_view pattern) { return matchFrom(name, pattern); }

std::vector<fs::path> placesToChangeTo() {
  std::vector<fs::path> places{fs::path("/")};
  const fs::path home = homeDirectory();
  if (!home.empty() && home != "/") places.push_back(home);
  // Removable media show up below these, one directory per mounted medium.
  const std::string user = home.filename().string();
  // The last component of the home directory serves as the user name: "/home/user" gives
  // "/media/user" and "/run/media/user".
  std::vector<fs::path> roots{fs::path("/media") / user, fs::path("/run/media") / user, fs::path("/mnt")};
  for (const auto& root : roots) {
    std::error_code ec;
    std::vector<fs::path> found;
    // A root that does not exist sets ec and is passed over. The entry check has its own error
    // code, so one unreadable entry does not end the scan.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code dirEc;
      if (it->is_directory(dirEc)) found.push_back(it->path());
    }
    // Sorted within each root, so the roots keep their order in the list.
    std::sort(found.begin(), found.end());
    places.insert(places.end(), found.begin(), found.end());
  }
  return places;
}

DirectoryListing listDirectory(const fs::path& dir, std::u16string_view pattern, bool withFiles) {
  DirectoryListing listing;
  listing.directory = dir;
  std::vector<std::u16string> files, dirs;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // Leaves before ok is set and before any places are added, so an unreadable directory yields no
  // entries.
  if (ec) return listing;
  listing.ok = true;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::u16string name = it->path().filename().u16string();
    std::error_code typeEc;
    if (it->is_directory(typeEc)) {
      // Directories starting with a dot are left out; files are not subject to this test.
      if (name.empty() || name[0] != u'.') dirs.push_back(u"[" + name + u"]");
    } else if (withFiles && matchesPattern(name, pattern)) {
      files.push_back(name);
    }
  }
  // The root directory has no relative part and so gets no way up.
  if (dir.has_relative_path()) listing.entries.push_back(u"[..]");
  // Inserted at the front, ahead of "[..]". The final order is files, "[..]", directories, places,
  // and filterByKind depends on it.
  listing.entries.insert(listing.entries.begin(), files.begin(), files.end());
  listing.entries.insert(listing.entries.end(), dirs.begin(), dirs.end());
  for (const auto& place : placesToChangeTo()) listing.entries.push_back(u"[-" + place.u16string() + u"-]");
  return listing;
}

EntryKind entryKind(std::u16string_view entry) {
  // Must be tested before the directory form, which a place entry also satisfies. The minimum of
  // four keeps the two markers from overlapping: "[-]" is a directory.
  if (entry.size() >= 4 && entry.substr(0, 2) == u"[-" && entry.substr(entry.size() - 2) == u"-]")
    return EntryKind::Place;
  if (entry.size() >= 2 && entry.front() == u'[' && entry.back() == u']') return EntryKind::Directory;
  return EntryKind::File;
}

fs::path entryDirectory(const fs::path& current, std::u16string_view entry) {
  switch (entryKind(entry)) {
    // Strips two characters from each end: "[-/mnt-]" has 8, so 4 are taken from index 2, giving
    // "/mnt".
    case EntryKind::Place: return fs::path(std::u16string(entry.substr(2, entry.size() - 4)));
    case EntryKind::Directory: {
      std::u16string name(entry.substr(1, entry.size() - 2));
      if (name == u"..") return current.has_relative_path() ? current.parent_path() : current;
      return current / fs::path(name);
    }
    default: return current;
  }
}

int listColumnWidth(const std::vector<std::u16string>& entries) {
  // Starts at 20 characters, so the width never falls below 6 * 20 + 20 = 140; a longest entry of
  // 30 gives 200.
  std::size_t longest = 20;
  for (const auto& e : entries) longest = std::max(longest, e.size());
  return 6 * static_cast<int>(longest) + 20;
}

SeriesExamination examineSeries(const fs::path& file) {
  // A reader of its own: examining a listing must not disturb the current file.
  SeriesReader reader;
  SeriesExamination e;
  e.result = openSeries(reader, file);
  // Copied out before the reader is closed.
  e.layout = reader.layout;
  closeSeries(reader);
  return e;
}

// Removes entries in place; kinds other than these four are left as listed.
void filterByKind(char kind, const fs::path& dir, std::u16string_view pattern, std::vector<std::u16string>& entries,
                  const KindFilterChecks& checks) {
  if (kind != 'm' && kind != '5' && kind != 'k' && kind != 't') return;
  const auto dot = pattern.rfind(u'.');
  const std::u16string ext = lower(dot == std::u16string_view::npos ? pattern : pattern.substr(dot));
  for (std::size_t i = 0; i < entries.size();) {
    // The first entry without the extension is taken as the end of the files, which keeps "[..]"
    // and the places from being examined and erased.
    if (lower(entries[i]).find(ext) == std::u16string::npos) break;
    const fs::path file = dir / fs::path(entries[i]);
    bool keep = true;
    if (kind == 'm' || kind == '5') {
      const SeriesExamination e = examineSeries(file);
      // Kind 'm' also keeps files that fail to open, unless the result is NotASeriesMessage; '5'
      // demands a successful open. DosOldest passes both.
      if (kind == 'm')
        keep = (e.result != 0 && e.result != NotASeriesMessage) || (e.result == 0 && e.layout == Layout::DosOldest);
      else
        keep = e.result == 0 && (e.layout == Layout::Dos5 || e.layout == Layout::DosOldest);
    } else {
      // With no check supplied, every file examined here is dropped.
      keep = checks.descriptionFits && checks.descriptionFits(kind, file);
    }
    // After an erase the next entry moves into position i, so i advances only when the entry
    // stays.
    if (keep) ++i;
    else entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

namespace {

// The name before its measurement-file extension, or nullopt when the file has none
// (or nothing before it).
std::optional<std::u16string> seriesStem(std::u16string_view name) {
  auto at = name.find(u".mwf");
  if (at == std::u16string_view::npos) at = name.find(u".MWF");
  if (at == std::u16string_view::npos || at == 0) return std::nullopt;
  return std::u16string(name.substr(0, at));
}

// The last two characters number the file within its group: "ABCD01" belongs to "ABCD". Stems of
// two characters or fewer fall into the group with the empty name.
std::u16string groupOf(std::u16string_view stem) {
  return std::u16string(stem.substr(0, stem.size() >= 2 ? stem.size() - 2 : 0));
}

std::vector<std::u16string> seriesFiles(const fs::path& dir) {
  std::vector<std::u16string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_directory(typeEc)) continue;
    std::u16string name = it->path().filename().u16string();
    if (matchesPattern(name, u"*.mwf")) names.push_back(std::move(name));
  }
  // Directories list in no useful order on Linux; groups and their pages follow the names.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<FileGroup> fileGroups(const fs::path& dir) {
  std::vector<FileGroup> groups;
  for (const auto& name : seriesFiles(dir)) {
    auto stem = seriesStem(name);
    if (!stem) continue;
    const std::u16string group = groupOf(*stem);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const FileGroup& g) { return g.name == group; });
    // Once MaxGroups is reached, new groups are ignored but known ones go on counting.
    if (it != groups.end()) ++it->count;
    else if (groups.size() < MaxGroups) groups.push_back({group, 1});
  }
  return groups;
}

std::vector<fs::path> groupMembers(const fs::path& dir, std::u16string_view group) {
  std::vector<fs::path> members;
  const std::u16string pattern = std::u16string(group) + u"??.mwf";
  for (const auto& name : seriesFiles(dir)) {
    if (members.size() >= MaxGroupFiles) break;
    // The length test matters when the group name itself contains a star, which could otherwise
    // match names of other lengths.
    if (name.size() == pattern.size() && matchesPattern(name, pattern)) members.push_back(dir / fs::path(name));
  }
  return members;
}

// Returns 0 for accepted and 1 for refused; a kind without a case is accepted whatever the name.
int checkFileKind(int kind, std::u16string_view name) {
  std::vector<std::u16string_view> accepted;
  switch (kind) {
    case 0: accepted = {u".MWF", u".mwf"}; break;
    case 1: accepted = {u".TXT", u".txt"}; break;
    case 5: accepted = {u".ARC", u".arc", u".KRW", u".krw"}; break;
    case 'D': accepted = {u".KRD", u".krd"}; break;
    case 'K': accepted = {u".KBF", u".kbf"}; break;
    case 'T': accepted = {u".TBF", u".tbf"}; break;
    default: return 0;
  }
  for (auto ext : accepted)
    if (name.find(ext) != std::u16string_view::npos) return 0;
  return 1;
}

// Returns 0 when done or when the proposal is a bare name, 1 when refused or a directory cannot be
// made. With "2024/run:1/ab", dataDir gains "2024/run-1" and the proposal becomes "ab".
int createSeriesDirectories(FileSelection& files) {
  std::u16string& proposal = files.proposedSeriesName;
  const bool hasDrive = proposal.size() >= 2 && proposal[1] == u':';
  if (proposal.find(u'\\') == std::u16string::npos && proposal.find(u'/') == std::u16string::npos && !hasDrive)
    return 0;
  // Components separated by either slash; the last one is the name itself.
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : proposal) {
    if (c == u'\\' || c == u'/') parts.push_back(std::exchange(part, {}));
    else part.push_back(c);
  }
  const bool absolute = !proposal.empty() && (proposal[0] == u'\\' || proposal[0] == u'/');
  if (hasDrive || absolute) return 1;
  // Checked for all components before anything is created, so a refused proposal leaves no
  // directories behind.
  for (const auto& p : parts)
    if (p == u"..") return 1;
  if (part == u"..") return 1;

  fs::path dir = files.dataDir;
  for (auto p : parts) {
    if (p.empty() || p == u".") continue;
    std::replace(p.begin(), p.end(), u':', u'-');
    dir /= fs::path(p);
    std::error_code ec;
    // create_directory returns false for a directory that already exists, hence the check before
    // it.
    if (!fs::is_directory(dir, ec) && !fs::create_directory(dir, ec)) return 1;
  }
  // Only the first redirection is recorded, so repeated calls still keep the original directory.
  // Selection and proposal change only after every directory exists.
  if (!files.dataDirBeforeProposal) files.dataDirBeforeProposal = files.dataDir;
  files.dataDir = dir;
  proposal = part;
  return 0;
}

// Replaces one character by one, so the length stays: "a/b.c" becomes "a-b-c".
std::u16string proposalFileName(std::u16string_view proposal) {
  std::u16string name(proposal);
  for (auto& c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'.') c = u'-';
  return name;
}

}  // namespace korva::series
