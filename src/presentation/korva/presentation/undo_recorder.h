// Where workspace commands leave their undo snapshots. The undo ring (undo_ring.h) implements
// this; a workspace without one records through NoUndoRecorder, which keeps nothing.
#pragma once

namespace korva::presentation {

struct Workspace;

class UndoRecorder {
 public:
  virtual ~UndoRecorder() = default;
  // Every window, before a command changes their contents (delete, swap, layout change).
  virtual void recordWindows(const Workspace& ws, int command) = 0;
  // The active window and the layout about to be replaced.
  virtual void recordLayout(const Workspace& ws, int command) = 0;
  // The active window and the adjustment fractions of the six windows.
  virtual void recordFractions(const Workspace& ws, int command) = 0;
  // True while the ring replays an undo step.
  virtual bool replaying() const = 0;
  // Any command by its menu id; the ring keeps what undoing that command needs. `argument`:
  // the other window concerned (spot table target, statistics, information).
  virtual void recordCommand(const Workspace& ws, int command, int argument = -1) {
    (void)ws, (void)command, (void)argument;
  }
};

class NoUndoRecorder final : public UndoRecorder {
 public:
  void recordWindows(const Workspace&, int) override {}
  void recordLayout(const Workspace&, int) override {}
  void recordFractions(const Workspace&, int) override {}
  bool replaying() const override { return false; }
};

}  // namespace korva::presentation
