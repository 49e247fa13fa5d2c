// The undo ring: ten entries, so nine steps back. Each entry keeps what its command changes:
// window record and notes images, the layout, a zoom level or the window fractions, and the
// loaded values of the windows concerned as files in the program's private temporary
// directory (unpredictable names, removed when the entry is reused, restored or reset).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "korva/command_ids.h"
#include "korva/debug_log.h"
#include "korva/presentation/undo_recorder.h"
#include "korva/presentation/window_record.h"
#include "korva/presentation/workspace.h"

namespace korva::presentation {

inline constexpr int UndoEntries = 10;
inline constexpr int NothingToUndo = 101;

class UndoRing final : public UndoRecorder {
 public:
  UndoRing(std::filesystem::path tempDir, DebugLog& log);
  ~UndoRing() override;
  UndoRing(const UndoRing&) = delete;
  UndoRing& operator=(const UndoRing&) = delete;

  void recordWindows(const Workspace& ws, int command) override { recordCommand(ws, command); }
  void recordLayout(const Workspace& ws, int command) override { recordCommand(ws, command); }
  void recordFractions(const Workspace& ws, int command) override { recordCommand(ws, command); }
  void recordCommand(const Workspace& ws, int command, int argument = -1) override;
  bool replaying() const override { return replaying_; }

  int steps() const { return (next_ - oldest_ + UndoEntries) % UndoEntries; }
  // Restores the newest entry: 0, or NothingToUndo.
  int undo(Workspace& ws);
  // Empties the ring; with `deleteFiles` the temporary copies go too (at the end of the run),
  // without (at start-up) their names are forgotten.
  void reset(bool deleteFiles);

 private:
  struct SavedWindow {
    int index = 0;
    WindowRecordImage record{};
    std::optional<NotesImage> notes;
  };
  // The loaded values of one window; a buffer that was empty has no file.
  struct ValueCopy {
    int window = 0;
    std::optional<std::filesystem::path> primary, secondary;
    bool failed = false;  // a copy could not be written: undo leaves the values as they are
  };
  struct Entry {
    int command = 0;
    int active = 0;
    int windowCount = 0;
    int layout = 1;
    int zoomLevel = 0;
    std::array<AdjustmentFractions, MaxWindows> fractions{};
    std::vector<SavedWindow> windows;
    std::vector<ValueCopy> copies;
  };

  void saveWindow(Entry& e, const Workspace& ws, int index, bool withNotes);
  void copyValues(Entry& e, const PresentationWindow& w, int index);
  void restoreWindow(Workspace& ws, const SavedWindow& saved);
  void restoreValues(Workspace& ws, const ValueCopy& copy);
  void release(Entry& e, bool deleteFiles);

  std::filesystem::path tempDir_;
  DebugLog& log_;
  std::array<Entry, UndoEntries> entries_{};
  int next_ = 0, oldest_ = 0;
  bool replaying_ = false;
};

}  // namespace korva::presentation
