// The fast online run over USB: the calibration read, the "O" stream carried by the stream
// thread, the rows reaching the file and the window in row blocks, and the end by the
// instrument's "B" or by the run itself.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../instrument/sim_bench.h"
#include "korva/instrument/usb.h"
#include "korva/online/online_parameters.h"
#include "korva/online/online_recording.h"
#include "korva/series/series_reader.h"
#include "korva/sim/usb.h"
#include "korva/test_support.h"

namespace korva::online {
namespace {

using instrument::LinkInterface;

// Stands in for the window. Each row is copied out of its span, so the comparison with the file
// after the run does not depend on the caller's buffer.
struct BlockSink final : OnlineRowSink {
  void storeRow(std::span<const float> values) override { rows.emplace_back(values.begin(), values.end()); }
  void postRows(int command) override {
    EXPECT_EQ(command, kRowBlockCommand);
    ++posted;
  }
  void repaintNewRows() override {}
  void closeWindow() override {}
  std::vector<std::vector<float>> rows;
  int posted = 0;
};

TEST(OnlineUsb, FastRunRecordsEveryRowInRowBlocks) {
  struct Case {
    const char* name;
    const char16_t* minutes;
    std::uint32_t stopAfter;  // the run's own end; 0: the instrument's "B" after the row limit
    std::uint32_t rows;
  };
  // At 1 ms per row, one minute spans 60000 intervals, and the expected 60001 rows include both
  // the first and the last instant.
  const Case cases[] = {
      {"one minute: the instrument ends it", u"1", 0, 60001},
      {"until stopped: the run ends it", u"0", 3000, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    instrument::testing::SimBench b;
    test::TempDir dir;
    auto bus = std::make_shared<sim::SimUsbBus>();
    sim::SimUsbInstrument model(sim::stativa43Fast(), b.clock);
    // The bus holds a plain pointer, so the model has to stay alive for as long as the run uses
    // the link.
    bus->present.push_back(&model);
    b.in.link.devices.usbBus = bus;
    b.use(LinkInterface::Usb);
    ASSERT_EQ(instrument::connectInstrument(b.in, false), 0);
    std::vector<ChannelEntry> list;
    ASSERT_EQ(readChannelList(b.in, list), 0);
    ASSERT_EQ(list.size(), 12u);

    OnlineParameters p;
    // The gaps in the selection make column and channel numbers differ, so a mix-up of the two
    // shows in the value check below.
    for (int s : {0, 2, 5}) p.selected[static_cast<std::size_t>(s)] = true;
    CheckInput in{.device = b.in.device, .via = LinkInterface::Usb, .list = list,
                  .rows = dialogChannelCount(b.in.device), .monitoringText = c.minutes, .factorText = u"1",
                  .askReady = [&b] {
                    b.in.link.command[0] = 'P', b.in.link.command[1] = 'S', b.in.link.command[2] = 'Z';
                    // Ready means an answer longer than two bytes whose second byte is 0; anything
                    // else, a short answer included, becomes kMsgNotReady.
                    return b.in.link.transact(3, 2000) > 2 && b.in.link.answer[1] == 0 ? 0 : kMsgNotReady;
                  }};
    ASSERT_EQ(checkOnlineParameters(in, p), 0);
    ASSERT_TRUE(p.fast);
    ASSERT_EQ(p.intervalMs, 1u);

    RecordingHooks hooks;
    hooks.durableRows = 20000;
    hooks.stopAfterRows = c.stopAfter;
    std::vector<int> errors;
    hooks.showError = [&](int m) { errors.push_back(m); };
    const auto path = dir / "FAST.MWF";
    OnlineRecording run(b.in, p, list, path, hooks);
    BlockSink sink;
    ASSERT_EQ(run.startRecording(sink), 0);
    // As the window's 50 ms timer and its posted row-block commands drive it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline runs on real time, not on the bench clock, so a run that never ends fails the
    // checks below instead of hanging the test.
    while (run.active() && std::chrono::steady_clock::now() < until) {
      run.poll();
      // The counter is never reset: from the first posted block on, every pass asks the run to
      // store rows.
      if (sink.posted) run.storeRows(kRowBlockCommand);
      b.clock.sleep(50);
      // The bench clock and the real pause are separate: this one gives the stream thread
      // processor time between passes.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.end();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(run.rowsStored(), c.rows);
    EXPECT_GT(sink.posted, 0);
    EXPECT_EQ(b.in.link.usb()->stream(), nullptr);
    const auto stats = model.stats();
    // Exactly one break is expected in both cases, whichever side ends the run.
    EXPECT_EQ(stats.breaks, 1);
    EXPECT_GE(stats.clears, 1);
    // "PKR" for every channel of the mask, in order.
    std::vector<int> asked;
    for (const auto& command : stats.commands)
      if (command.size() == 4 && command[0] == 'P' && command[1] == 'K' && command[2] == 'R') asked.push_back(command[3]);
    EXPECT_EQ(asked, (std::vector<int>{0, 2, 5}));

    series::SeriesReader r;
    ASSERT_EQ(series::openSeries(r, path), 0);
    EXPECT_EQ(r.header.scanCount, c.rows);
    std::uint32_t row = 0;
    bool same = true;
    series::forEachScan(r, [&](std::uint32_t, const series::ScanValues& v) {
      const int channels[] = {0, 2, 5};
      // File columns are packed in selection order: k = 2 reads the third column, which must hold
      // the stream value of channel 5.
      for (int k = 0; k < 3; ++k)
        same = same && v[static_cast<std::size_t>(k)] == sim::SimUsbInstrument::streamValue(row, channels[k]);
      // The size test comes first so that a window with fewer rows than the file fails the check
      // rather than being indexed past its end. Only the first column is compared here.
      same = same && sink.rows.size() > row && sink.rows[row][0] == v[0];
      ++row;
      return same;
    });
    EXPECT_TRUE(same) << "row " << row;
    // Counting the rows actually read complements the header check, since a scan count alone does
    // not prove that the rows are there.
    EXPECT_EQ(row, c.rows);
  }
}

}  // namespace
}  // namespace korva::online
