// The debug log: one line per call, written only while the parameter file switches it on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korva {

class DebugLog {
 public:
  virtual ~DebugLog() = default;
  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Writes the line when the log is on.
  void log(std::u16string_view line) {
    if (enabled_) write(line);
  }

 protected:
  virtual void write(std::u16string_view line) = 0;

 private:
  bool enabled_ = false;
};

// stderr, and the file named by $KORVAMON_DEBUG_LOG when set (appended).
class StderrDebugLog final : public DebugLog {
 protected:
  void write(std::u16string_view line) override;
};

class MemoryDebugLog final : public DebugLog {
 public:
  std::vector<std::u16string> lines;

 protected:
  void write(std::u16string_view line) override { lines.emplace_back(line); }
};

}  // namespace korva
