#include "korva/app/options_record.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <iterator>

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::app;

namespace {

// A record as an older installation wrote it, field by field.
std::vector<std::uint8_t> fixture() {
  test::Bytes b;
  b.u8(4)                               // 0: port COM5
      .u8(3)                            // 1: interface TCP/IP
      .u8(1)                            // 2: baud 9600
      .u8(0)                            // 3: no automatic graph description from the file manager
      .zeros(100).u8(0xA5).zeros(1459)  // 4: reserved, one byte set by someone else
      .u8(1)                            // 1564: old format files
      .u8(1)                            // 1565: no USB auto-connect
      .u8(1)                            // 1566: save version 4 layout
      .u8(0)                            // 1567: reserved
      .u32(17)                          // 1568: highest RS485 address
      .u8(10).u8(0).u8(0).u8(7)         // 1572: 10.0.0.7 in network order
      .text16(u"geheim12", 20)          // 1576: password
      .u8(1)                            // 1616: modem
      .u8(0)                            // 1617: reserved
      .text16(u"ATDT123", 31)           // 1618: connect string
      .text16(u"ATH", 31)               // 1680: disconnect string
      .u8(0)                            // 1742: own file dialogs
      .u8(1)                            // 1743: also for KBF/TBF
      .zeros(20)                        // 1744: reserved
      .u8(3)                            // 1764: Italian
      .u8(1)                            // 1765: radio link
      .zeros(2);                        // 1766: reserved
  return b.data();
}

OptionsRecord decode(const std::vector<std::uint8_t>& image) {
  return decodeOptionsRecord(std::span<const std::uint8_t, kOptionsRecordSize>(image.data(), kOptionsRecordSize));
}

}  // namespace

TEST(OptionsRecord, FieldsAtTheirOffsets) {
  const auto image = fixture();
  ASSERT_EQ(image.size(), kOptionsRecordSize);
  const OptionsRecord r = decode(image);
  EXPECT_EQ(r.link.port, 4);
  EXPECT_EQ(r.link.linkInterface(), instrument::LinkInterface::TcpIp);
  EXPECT_EQ(r.link.baud, 1);
  EXPECT_EQ(r.explorerAutoGraph, 0);
  EXPECT_EQ(r.oldFormatFiles, 1);
  EXPECT_EQ(r.disableAutoConnect, 1);
  EXPECT_EQ(r.saveVersion4, 1);
  EXPECT_EQ(r.link.highestRs485Address, 17u);
  EXPECT_EQ(formatIpv4(r.link.tcpAddress), u"10.0.0.7");
  EXPECT_EQ(r.link.tcpPassword, u"geheim12");
  EXPECT_EQ(r.link.modem, 1);
  EXPECT_EQ(r.link.connectString, u"ATDT123");
  EXPECT_EQ(r.link.disconnectString, u"ATH");
  EXPECT_EQ(r.standardFileDialogs, 0);
  EXPECT_EQ(r.sameForKbfTbf, 1);
  EXPECT_EQ(r.language, 3);
  EXPECT_EQ(r.link.radio, 1);
  // Everything, the reserved byte included, comes back as it was read.
  const auto back = encodeOptionsRecord(r);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), image);
}

TEST(OptionsRecord, NewRecord) {
  const OptionsRecord r;
  const auto image = encodeOptionsRecord(r);
  EXPECT_EQ(image[1], 2);     // USB
  EXPECT_EQ(image[2], 3);     // 38400
  EXPECT_EQ(image[3], 1);
  EXPECT_EQ(image[1568], 10);  // highest RS485 address
  EXPECT_EQ(image[1742], 1);  // standard file dialogs
  EXPECT_EQ(image[1764], 0);  // German
  EXPECT_EQ(formatIpv4(r.link.tcpAddress), u"192.168.100.10");
  EXPECT_TRUE(r.link.tcpPassword.empty());
  // Besides the set bytes above and the address, a new record is all zero.
  int nonZero = 0;
  for (std::size_t i = 0; i < image.size(); ++i)
    if (image[i] != 0 && (i < 1572 || i > 1575)) ++nonZero;
  EXPECT_EQ(nonZero, 5);
}

TEST(OptionsRecord, ShortFileOverlaysThePreset) {
  test::TempDir dir;
  dir.write(kOptionsFile, {1, 0});  // port COM2, RS232; the rest stays new
  const OptionsRecord r = readOptionsRecord(dir.path());
  EXPECT_EQ(r.link.port, 1);
  EXPECT_EQ(r.link.interface, 0);
  EXPECT_EQ(r.link.baud, 3);
  EXPECT_EQ(r.standardFileDialogs, 1);
}

TEST(OptionsRecord, WrittenFileIsTheImageAndPrivate) {
  test::TempDir dir;
  const OptionsRecord r = decode(fixture());
  ASSERT_TRUE(writeOptionsRecord(dir.path(), r));
  EXPECT_EQ(readFile(dir / kOptionsFile), fixture());
  struct stat st {};
  ASSERT_EQ(::stat((dir / kOptionsFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(OptionsRecord, FailedWriteKeepsTheOldFile) {
  test::TempDir dir;
  ASSERT_TRUE(writeOptionsRecord(dir.path(), decode(fixture())));
  // A file size limit below the record's size fails the write part-way, as a full disk does.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = writeOptionsRecord(dir.path(), OptionsRecord{});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(readFile(dir / kOptionsFile), fixture());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST(OptionsRecord, Ipv4Text) {
  // "" for a text that is no address.
  struct Case { std::u16string text; std::u16string stored; };
  const Case cases[] = {
      {u"192.168.1.20", u"192.168.1.20"}, {u"0.0.0.0", u"0.0.0.0"}, {u"255.255.255.255", u"255.255.255.255"},
      {u"256.1.1.1", u""}, {u"1.2.3", u""}, {u"1.2.3.4.5", u""}, {u"", u""}, {u"a.b.c.d", u""}, {u"1..2.3", u""},
      {u"0001.2.3.4", u""}, {u"127.0.0.1:37801", u""},
  };
  for (const Case& c : cases) {
    const auto stored = parseIpv4(c.text);
    EXPECT_EQ(stored ? formatIpv4(*stored) : u"", c.stored) << std::string(c.text.begin(), c.text.end());
  }
  // Octets go to the record in network order.
  EXPECT_EQ(parseIpv4(u"1.2.3.4"), 0x04030201u);
}

TEST(OptionsRecord, GatewayPortInTheBytesOlderRecordsLeaveZero) {
  OptionsImage old{};
  const OptionsRecord fromOld = decodeOptionsRecord(old);
  EXPECT_EQ(fromOld.link.tcpPort, 4000);
  EXPECT_EQ(encodeOptionsRecord(fromOld), old) << "the gateway's own port is stored as before";
  OptionsRecord r;
  r.link.tcpPort = 37801;
  const OptionsImage image = encodeOptionsRecord(r);
  EXPECT_EQ(image[1744] | image[1745] << 8, 37801);
  EXPECT_EQ(decodeOptionsRecord(image).link.tcpPort, 37801);
}
