#include "korva/instrument/frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace korva::instrument {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DleFrame, EncodesWithDoubledDleAndCheck) {
  struct Case {
    const char* name;
    Bytes payload;
    Bytes wire;
  };
  const Case cases[] = {
      {"plain", {'V'}, {0x10, 'V', 'V', 0x10, 0x03}},
      // 0x10 is doubled on the wire and left out of the check: check = 0x41 ^ 0x42.
      {"payload DLE", {0x41, 0x10, 0x42}, {0x10, 0x41, 0x10, 0x10, 0x42, 0x03, 0x10, 0x03}},
      // The check comes out as 0x10 and is doubled itself.
      {"check DLE", {0x11, 0x01}, {0x10, 0x11, 0x01, 0x10, 0x10, 0x10, 0x03}},
      {"empty", {}, {0x10, 0x00, 0x10, 0x03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeDleFrame(c.payload), c.wire);
    DecodedFrame d = decodeDleFrame(c.wire, 100);
    ASSERT_EQ(d.status, FrameStatus::Complete);
    EXPECT_EQ(d.payload, c.payload);
    EXPECT_EQ(d.consumed, c.wire.size());
  }
}

TEST(DleFrame, DecodesOnlySoundFrames) {
  struct Case {
    const char* name;
    Bytes wire;
    FrameStatus status;
  };
  const Case cases[] = {
      {"bad check", {0x10, 'V', 'W', 0x10, 0x03}, FrameStatus::Invalid},
      {"DLE followed by another byte", {0x10, 'V', 0x10, 0x41, 'V', 0x10, 0x03}, FrameStatus::Invalid},
      {"no DLE at the start", {'V', 'V', 0x10, 0x03}, FrameStatus::Invalid},
      {"cut before DLE ETX", {0x10, 'V', 'V'}, FrameStatus::NeedMore},
      {"cut between DLE and ETX", {0x10, 'V', 'V', 0x10}, FrameStatus::NeedMore},
      // A doubled-DLE check passes only as the last stored byte.
      {"check DLE not doubled", {0x10, 0x11, 0x01, 0x10, 0x03}, FrameStatus::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeDleFrame(c.wire, 100).status, c.status);
  }
}

TEST(DleFrame, TooLongForTheBufferIsInvalidAndReadToItsEnd) {
  Bytes payload(40, 'x');
  Bytes wire = encodeDleFrame(payload);
  wire.push_back(0x06);  // a byte of the next message
  DecodedFrame d = decodeDleFrame(wire, 20);
  EXPECT_EQ(d.status, FrameStatus::Invalid);
  EXPECT_EQ(d.consumed, wire.size() - 1);

  // The decoder never writes past its buffer.
  Bytes out(21, 0xEE);
  DleBodyDecoder decoder{std::span<std::uint8_t>(out).first(20)};
  FrameStatus status = FrameStatus::NeedMore;
  for (std::size_t i = 1; i < wire.size() - 1; ++i) status = decoder.feed(wire[i]);
  EXPECT_EQ(status, FrameStatus::Invalid);
  EXPECT_EQ(out[20], 0xEE);
}

TEST(Rs485Frame, LengthTopBitIsMaskedInAnswers) {
  // address 0 (the PC), 0, length 0x80 0x05 = 5 payload bytes, payload, check
  Bytes wire = {0x00, 0x00, 0x80, 0x05, 'a', 'b', 'c', 'd', 'e'};
  std::uint8_t check = 0;
  for (auto b : wire) check ^= b;
  wire.push_back(check);
  DecodedFrame d = decodeRs485Frame(wire, 100);
  ASSERT_EQ(d.status, FrameStatus::Complete);
  EXPECT_EQ(d.payload, (Bytes{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(d.consumed, 10u);

  wire.back() ^= 1;
  EXPECT_EQ(decodeRs485Frame(wire, 100).status, FrameStatus::Invalid);
  EXPECT_EQ(decodeRs485Frame(std::span(wire).first(6), 100).status, FrameStatus::NeedMore);
  // Declared longer than the buffer: refused before anything is written past it.
  Bytes huge = {0x00, 0x00, 0x7F, 0xFF, 1, 2, 3};
  EXPECT_EQ(decodeRs485Frame(huge, 100).status, FrameStatus::Invalid);
}

TEST(Rs485Frame, EncodesHeaderAndCheck) {
  Bytes payload = {'O', 'B'};
  Bytes f = encodeRs485Frame(0xFF, payload);
  EXPECT_EQ(f, (Bytes{0xFF, 0x00, 0x00, 0x02, 'O', 'B', static_cast<std::uint8_t>(0xFF ^ 0x02 ^ 'O' ^ 'B')}));
}

}  // namespace
}  // namespace korva::instrument
