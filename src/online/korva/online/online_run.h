// The meeting point of an online run and the window that draws it. The run (the online mode over
// RS232, USB and TCP/IP, or the RS485 online mode) owns the stream, the conversion and the file;
// the window owns the graph history and the drawing, and drives the run with its timers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace korva::online {

inline constexpr int kMaxOnlineChannels = 12;

// What the window shows of a run, filled by the run's parameter dialog before the window opens.
struct OnlineDisplaySetup {
  int channels = 0;  // recorded channels, 1..12
  std::array<std::u16string, kMaxOnlineChannels> designation;  // up to 3 characters
  std::array<std::u16string, kMaxOnlineChannels> unit;         // up to 8 characters
  std::array<std::int32_t, kMaxOnlineChannels> displayFrom{};
  std::array<std::int32_t, kMaxOnlineChannels> displayTo{};
  bool variableMode = false;  // the x axis shows a channel instead of the time
  int xAxisChannel = -1;      // index among the recorded channels in variable mode
  std::uint32_t intervalMs = 0;
  bool scale = false, grid = false, showValues = false, zeroLine = false;
  std::u16string fileName;  // the data file's name without ".MWF"
};

// The window's side for the run: where it hands every stored row (one converted value per
// recorded channel, in channel order) for drawing, and where it posts its row commands.
class OnlineRowSink {
 public:
  virtual void storeRow(std::span<const float> values) = 0;
  // Delivers `command` (a stream row 1024, a USB row block 1028) to the window after the current
  // event; the window answers it with OnlineRun::storeRows.
  virtual void postRows(int command) = 0;
  // Repaints the strip of rows stored since the last repaint now, not at the next timer tick
  // (a completed RS485 cycle).
  virtual void repaintNewRows() = 0;
  // Closes the window, which ends the run (the row limit reached, a failure of the stream).
  virtual void closeWindow() = 0;

 protected:
  ~OnlineRowSink() = default;
};

// What the window asks of the run it shows.
class OnlineRun {
 public:
  // When the window's view is created: create the file and start the stream. 0, or a message
  // number (the window then shows 129, closes and calls end(), which must cope with a run that
  // never started). Rows go to `sink` from now on.
  virtual int startRecording(OnlineRowSink& sink) = 0;
  // The window's fast timer and its long drawing loops: take in what the stream has brought.
  virtual void poll() = 0;
  // A row command the run posted to the window (a stream row, a USB row block): store the rows
  // waiting in the ring.
  virtual void storeRows(int command) = 0;
  // The window is closing, by any route: end the run (stop the stream, finish the file).
  virtual void end() = 0;
  virtual bool active() const = 0;

 protected:
  ~OnlineRun() = default;
};

}  // namespace korva::online
