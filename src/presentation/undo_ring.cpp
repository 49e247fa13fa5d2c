/*
 * Keeps a ring of undo steps for the workspace. recordCommand stores only what the command's group
 * can change and moves next_ on; undo moves next_ back and restores by the same group, so both
 * switches have to agree. Window settings stay in memory as encoded records, while loaded values
 * go to temporary files that belong to the entry until undo takes them back or the entry is
 * released. Records are restored before values, because the kind and curve count they set decide
 * how the value bytes are unpacked.
 */
#include "korva/presentation/undo_ring.h"

#include <algorithm>
#include <system_error>

#include "korva/files.h"
#include "korva/presentation/graph_description.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

enum class Group { OneWindow, Zoom, ResetZoom, Note, OtherWindow, Layout, AllWindows, Fractions, Header };

// Both recordCommand and undo branch on this result. A command not listed lands in Header, which
// still uses up a step but brings back only the active window index.
Group groupOf(int command) {
  switch (command) {
    case CmdSmooth: case CmdSpot: case CmdGraphic: case CmdText: case CmdDocument:
    case CmdPicture: case CmdScaling: case CmdOverlay: case CmdRemoveOverlay: case CmdScroll: case CmdHistogram:
    case CmdCompactTable:  // the table replaces the window's contents as a text does
      return Group::OneWindow;
    case CmdZoom: return Group::Zoom;
    case CmdResetZoom: return Group::ResetZoom;
    case CmdNote: return Group::Note;
    case CmdStatistics: case CmdInformation: return Group::OtherWindow;
    case CmdLayout: return Group::Layout;
    case CmdDelete: case CmdSwap: return Group::AllWindows;
    case CmdChangeSize: case CmdLayoutReset: return Group::Fractions;
    default: return Group::Header;
  }
}

// Scaling and scrolling leave the loaded values alone, so they are not copied.
bool copiesValues(int command) { return command != CmdScaling && command != CmdScroll; }

bool validWindow(int i) { return i >= 0 && i < MaxWindows; }

// Removes the file even when it could not be read, so a value copy can be restored only once.
std::optional<std::vector<std::uint8_t>> takeFile(const std::filesystem::path& path, DebugLog& log) {
  auto bytes = readFile(path);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  log.log(format(u"Remove %s ", fromUtf8(path.string())));
  return bytes;
}

}  // namespace

UndoRing::UndoRing(std::filesystem::path tempDir, DebugLog& log) : tempDir_(std::move(tempDir)), log_(log) {}

UndoRing::~UndoRing() { reset(true); }

// Notes are not part of the window record, so they are encoded beside it. Where they stay unset,
// restoreWindow leaves the window's present notes alone.
void UndoRing::saveWindow(Entry& e, const Workspace& ws, int index, bool withNotes) {
  const PresentationWindow& w = ws.windows[static_cast<std::size_t>(index)];
  SavedWindow saved{index, encodeWindowRecord(w), std::nullopt};
  if (withNotes && w.kind == WindowKind::Graph && hasNotes(w)) {
    saved.notes = encodeNotes(w.notes);
  }
  e.windows.push_back(std::move(saved));
}

void UndoRing::copyValues(Entry& e, const PresentationWindow& w, int index) {
  ValueCopy copy{index, std::nullopt, std::nullopt, false};
  // Every kind's buffers are kept, the overlay values too: a window must get back exactly
  // what it showed, whatever the command replaced.
  auto keep = [&](const std::vector<std::uint8_t>& bytes, std::optional<std::filesystem::path>& into) {
    if (bytes.empty()) return;
    // Without its private directory the ring keeps no copies rather than write elsewhere.
    if (!tempDir_.empty()) into = writeTemporaryFile(tempDir_, "hi", bytes);
    if (!into) {
      copy.failed = true;
      return;
    }
    log_.log(format(u"Create %s ", fromUtf8(into->string())));
  };
  if (!w.empty()) {
    keep(primaryBytes(w), copy.primary);
    keep(secondaryBytes(w), copy.secondary);
  }
  e.copies.push_back(std::move(copy));
}

// Has to run before the command changes the workspace, except for CmdZoom, whose entry is taken
// once the level has gone up. ws.active is used as an index unchecked and must be valid.
void UndoRing::recordCommand(const Workspace& ws, int command, int argument) {
  Entry& e = entries_[static_cast<std::size_t>(next_)];
  release(e, true);
  e.command = command;
  e.active = ws.active;
  e.windowCount = ws.windowCount;
  e.layout = ws.layout;
  const PresentationWindow& active = ws.windows[static_cast<std::size_t>(ws.active)];
  e.zoomLevel = active.graph.zoomLevel;
  switch (groupOf(command)) {
    case Group::OneWindow: {
      saveWindow(e, ws, ws.active, true);
      int valuesOf = ws.active;
      // With a valid argument two windows are involved: both records are kept, but values are
      // copied only for the window in argument, whose record goes without notes.
      if (command == CmdSpot && validWindow(argument)) {
        saveWindow(e, ws, argument, false);
        valuesOf = argument;
      }
      if (copiesValues(command)) copyValues(e, ws.windows[static_cast<std::size_t>(valuesOf)], valuesOf);
      break;
    }
    case Group::Zoom:
      if (active.kind == WindowKind::Graph && hasNotes(active)) {
        // The record is left blank here and in the Note group. undo must decode only the notes of
        // such entries, since restoreWindow would write the blank record over the window.
        e.windows.push_back({ws.active, {}, encodeNotes(active.notes)});
      }
      break;
    case Group::ResetZoom: break;
    case Group::Note:
      // Saved even when no note is in use, so undoing the first note brings back the empty set.
      e.windows.push_back({ws.active, {}, encodeNotes(active.notes)});
      break;
    case Group::OtherWindow:
      if (validWindow(argument)) {
        saveWindow(e, ws, argument, true);
        copyValues(e, ws.windows[static_cast<std::size_t>(argument)], argument);
      }
      break;
    case Group::Layout: break;
    case Group::AllWindows:
      for (int i = 0; i < MaxWindows; ++i) {
        saveWindow(e, ws, i, true);
        copyValues(e, ws.windows[static_cast<std::size_t>(i)], i);
      }
      break;
    case Group::Fractions:
      for (int i = 0; i < MaxWindows; ++i) e.fractions[static_cast<std::size_t>(i)] = ws.windows[static_cast<std::size_t>(i)].fractions;
      break;
    case Group::Header: break;
  }
  next_ = (next_ + 1) % UndoEntries;
  // An empty ring has next_ equal to oldest_, so a full one must not look the same and one slot
  // stays free. With 4 slots and oldest_ at 0, the fourth command fills slot 3, next_ wraps to 0,
  // slot 0 is released and oldest_ becomes 1.
  if (next_ == oldest_) {
    release(entries_[static_cast<std::size_t>(oldest_)], true);
    oldest_ = (oldest_ + 1) % UndoEntries;
  }
}

void UndoRing::restoreWindow(Workspace& ws, const SavedWindow& saved) {
  PresentationWindow& w = ws.windows[static_cast<std::size_t>(saved.index)];
  decodeWindowRecord(saved.record, w);
  if (saved.notes) decodeNotes(*saved.notes, w.notes);
}

void UndoRing::restoreValues(Workspace& ws, const ValueCopy& copy) {
  PresentationWindow& w = ws.windows[static_cast<std::size_t>(copy.window)];
  std::vector<std::uint8_t> primary, secondary;
  if (copy.primary)
    if (auto bytes = takeFile(*copy.primary, log_)) primary = std::move(*bytes);
  if (copy.secondary)
    if (auto bytes = takeFile(*copy.secondary, log_)) secondary = std::move(*bytes);
  // Tested only after both files are taken, so they leave the disk in this case too. The window
  // then keeps its present values instead of being emptied.
  if (copy.failed) return;
  setPrimaryBytes(w, std::move(primary));
  setSecondaryBytes(w, secondary);
}

int UndoRing::undo(Workspace& ws) {
  if (steps() == 0) return NothingToUndo;
  replaying_ = true;
  // Adding UndoEntries - 1 steps back without a negative remainder: slot 0 leads to the last slot.
  next_ = (next_ + UndoEntries - 1) % UndoEntries;
  Entry& e = entries_[static_cast<std::size_t>(next_)];
  switch (groupOf(e.command)) {
    case Group::OneWindow:
    case Group::OtherWindow:
      for (const SavedWindow& s : e.windows) restoreWindow(ws, s);
      for (const ValueCopy& c : e.copies) restoreValues(ws, c);
      break;
    case Group::Zoom:
    case Group::ResetZoom: {
      PresentationWindow& w = ws.windows[static_cast<std::size_t>(e.active)];
      for (const SavedWindow& s : e.windows) decodeNotes(*s.notes, w.notes);
      // The zoom entry holds the level reached by the zoom.
      w.graph.zoomLevel = std::clamp(e.command == CmdZoom ? e.zoomLevel - 1 : e.zoomLevel, 0, ZoomLevels - 1);
      // Undoing a CmdZoom entry with level 1 gives 0 and switches zoomed off; one with level 2
      // gives 1 and leaves it on. A reset entry with level 2 returns to 2.
      w.graph.zoomed = w.graph.zoomLevel > 0;
      break;
    }
    case Group::Note:
      for (const SavedWindow& s : e.windows) decodeNotes(*s.notes, ws.windows[static_cast<std::size_t>(s.index)].notes);
      break;
    case Group::Layout: setLayout(ws, e.layout); break;
    case Group::AllWindows:
      for (const SavedWindow& s : e.windows) restoreWindow(ws, s);
      for (const ValueCopy& c : e.copies) restoreValues(ws, c);
      ws.windowCount = e.windowCount;
      break;
    case Group::Fractions:
      for (int i = 0; i < MaxWindows; ++i) ws.windows[static_cast<std::size_t>(i)].fractions = e.fractions[static_cast<std::size_t>(i)];
      break;
    case Group::Header: break;
  }
  release(e, true);
  // The restore may have changed windowCount, so the saved index is bounded by the present count;
  // a count of 0 gives index 0.
  ws.active = std::clamp(e.active, 0, std::max(ws.windowCount - 1, 0));
  replaying_ = false;
  if (ws.host) ws.host->invalidate(std::nullopt);
  return 0;
}

void UndoRing::release(Entry& e, bool deleteFiles) {
  if (deleteFiles) {
    std::error_code ec;
    for (const ValueCopy& c : e.copies) {
      if (c.primary) std::filesystem::remove(*c.primary, ec);
      if (c.secondary) std::filesystem::remove(*c.secondary, ec);
    }
  }
  e.windows.clear();
  e.copies.clear();
}

void UndoRing::reset(bool deleteFiles) {
  for (Entry& e : entries_) release(e, deleteFiles);
  next_ = oldest_ = 0;
  replaying_ = false;
}

}  // namespace korva::presentation
