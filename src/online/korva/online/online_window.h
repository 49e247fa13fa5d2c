// The online graph window: the live graph of an online run, over the main window's client area.
// It keeps the graph history (plot coordinates of the last rows), draws it with the channel
// boxes, scales or legend, grid and zero line, and drives the run with its timers. Two variants
// share the drawing: the stream run (RS232, USB, TCP/IP) and the RS485 bus run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "korva/canvas.h"
#include "korva/debug_log.h"
#include "korva/lang/language.h"
#include "korva/online/online_run.h"
#include "korva/user_interface.h"
#include "korva/window_host.h"

namespace korva::online {

inline constexpr int kHistoryRows = 1000;
inline constexpr int kScrollRows = 50;  // rows dropped at a time when the history is full

// Commands of the online window: rows posted by the run, its own close, and its menu.
enum OnlineCommand : int {
  OnlineRowReady = 1024,    // a stream row is waiting in the ring
  OnlineRowBlock = 1028,    // a USB row block is waiting
  OnlineClose = 1029,
  OnlineFinish = 32841,     // "&Finish"
  OnlineRefresh = 32852,    // "&Refresh" (stream variant only)
};

// Timers of the online window's view.
enum OnlineTimer : int { TimerRepaint = 1, TimerBusPoll = 2, TimerStreamPoll = 3 };

enum class OnlineVariant { Stream, Rs485 };
// The line of a stream run: how often the stream is polled.
enum class OnlineLine { Serial, Usb, TcpIp };

// The plot coordinates of the last rows, per channel: for an ordinary channel the height above
// the plot bottom, for the x-axis channel the distance from the plot's left edge. Unclamped;
// drawing clamps.
using GraphHistory = std::array<std::array<std::int16_t, kMaxOnlineChannels>, kHistoryRows>;

// Where the parts of the picture go for one client rectangle.
struct OnlineLayout {
  Rect client;
  Rect plot;
  int legendHeight = 0;
  int width() const { return plot.width(); }
  int height() const { return plot.height(); }
  float pixelsPerRow() const { return static_cast<float>(plot.width()) / kHistoryRows; }
};
OnlineLayout onlineLayout(const OnlineDisplaySetup& setup, const Rect& client);

// The display state of one run: the setup, the history and what has been drawn of it. All the
// drawing and the history arithmetic live here, so the screen, tests and images share them.
class OnlineGraph {
 public:
  // `poll` is called during long drawing loops so that no stream input is lost meanwhile.
  OnlineGraph(const OnlineDisplaySetup& setup, const lang::Language& language, std::function<void()> poll);

  const OnlineDisplaySetup& setup() const { return setup_; }
  const OnlineLayout& layout() const { return layout_; }
  // Lays the picture out for a client rectangle and computes the channel factors from it.
  void place(const Rect& client);

  // A stored row: one converted value per recorded channel. Makes room first when the history
  // is full, so no row is lost.
  void storeRow(std::span<const float> values);
  void scrollHistory();
  // After a size change: the coordinates follow the new plot size. True when the history was
  // rescaled (not before the first real plot, nor to a window too small for one).
  bool rescaleHistory(const Rect& client);
  // The areas the rows since the last call changed, or nullopt when nothing changed. With
  // `scrolledStrip` (the RS485 window after a scroll) the strip starts 10 pixels further left
  // and the rows stay marked as new.
  std::optional<Rect> newRowsArea(bool scrolledStrip);
  // The value band above the plot (only with show values).
  std::optional<Rect> valueBand() const;
  // The plot with the axis texts below it, repainted after a scroll.
  Rect scrolledArea() const;

  // Frame, axes, texts, value band, scales or legend, grid and zero line.
  void drawFrame(Canvas& canvas);
  void drawTimeCurves(Canvas& canvas);
  void drawXyCurves(Canvas& canvas);
  // Everything, for one repaint: background, frame, curves.
  void draw(Canvas& canvas);

  int rowCount() const { return rowCount_; }
  int lastDrawnRow() const { return lastDrawnRow_; }
  int xAxisEnd() const { return xAxisEnd_; }
  bool valuesAvailable() const { return valuesAvailable_; }
  float factor(int channel) const { return factor_[static_cast<std::size_t>(channel)]; }
  float currentValue(int channel) const { return current_[static_cast<std::size_t>(channel)]; }
  std::int16_t coordinate(int row, int channel) const {
    return (*history_)[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel)];
  }
  // Rows scrolled away since the last newRowsArea call.
  bool scrolledSinceRepaint() const { return scrolled_; }

 private:
  void computeFactors();
  int channelColumnWidth() const;
  void drawValues(Canvas& canvas);
  void selectColour(Canvas& canvas, int index) const;

  OnlineDisplaySetup setup_;
  const lang::Language& language_;
  std::function<void()> poll_;
  OnlineLayout layout_;
  std::array<float, kMaxOnlineChannels> factor_{};
  std::array<float, kMaxOnlineChannels> current_{};
  bool valuesAvailable_ = false;
  std::unique_ptr<GraphHistory> history_;
  int rowCount_ = 0;
  int lastDrawnRow_ = 0;
  int xAxisEnd_ = kHistoryRows;
  bool scrolled_ = false;
  std::optional<Size> keptSize_;  // the plot size the coordinates were computed for
};

// What the window needs of the program besides the run.
struct OnlineWindowEnv {
  const lang::Language& language;
  const lang::MessageFile& messages;
  UserInterface& ui;
  DebugLog& log;
  // The option "Use colours (Display, Printer, Clipboard)?": on while the window is open, as it
  // was when it closes.
  std::uint8_t& colours;
};

// The window's view. It ends the run when it closes, by any route (Escape, right click,
// "&Finish", the close button, the run's own end seen on the repaint timer, being dropped);
// the run must outlive it.
class OnlineWindow final : public View, private OnlineRowSink {
 public:
  OnlineWindow(const OnlineDisplaySetup& setup, OnlineRun& run, const OnlineWindowEnv& env, OnlineVariant variant,
               OnlineLine line);
  ~OnlineWindow() override;
  OnlineWindow(const OnlineWindow&) = delete;
  OnlineWindow& operator=(const OnlineWindow&) = delete;

  // Opens the window over `mainClient`'s client area and starts the recording. 0, or -1 when
  // the window could not be opened or the recording did not start (message 129 shown, window
  // closed, run ended).
  int open(WindowHost& mainClient);

  bool isOpen() const { return host_ != nullptr; }
  // The window closed and the run was ended.
  bool finished() const { return finished_; }
  const OnlineGraph& graph() const { return graph_; }
  OnlineVariant variant() const { return variant_; }

  void paint(Canvas& canvas, const Rect& area) override;
  void key(const KeyEvent& event) override;
  void mouse(const MouseEvent& event) override;
  void timer(int timer) override;
  void resized(Size size) override;
  bool command(int command) override;
  void closed() override;

 private:
  void storeRow(std::span<const float> values) override;
  void postRows(int command) override;
  void repaintNewRows() override;
  // Posted, so the run is never ended from inside one of its own calls.
  void closeWindow() override;
  void invalidateNewRows();
  // Ends the run and frees what the window holds; closes the window when `closeHost`.
  void finish(bool closeHost);

  OnlineRun& run_;
  OnlineWindowEnv env_;
  OnlineVariant variant_;
  OnlineLine line_;
  OnlineGraph graph_;
  WindowHost* host_ = nullptr;
  std::uint8_t savedColours_ = 0;
  bool recording_ = false;
  bool finished_ = false;
};

// Opens the online window of a run and starts its recording: the online mode's entry. The
// owner keeps the window while it shows and drops it once finished() (never from inside a call
// of the run, which the window makes). nullptr when it could not open or start (reported).
std::unique_ptr<OnlineWindow> openOnlineWindow(WindowHost& mainClient, const OnlineDisplaySetup& setup, OnlineRun& run,
                                               const OnlineWindowEnv& env, OnlineLine line,
                                               OnlineVariant variant = OnlineVariant::Stream);

}  // namespace korva::online
