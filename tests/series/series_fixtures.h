// Measurement files of every layout, built byte by byte from the layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korva/test_support.h"

namespace korva::series::fixtures {

struct Channel {
  char16_t letter = u'P';
  std::uint8_t numberFlags = 1;
  std::u16string unit;  // text layouts
  std::uint16_t divisor = 1;
  std::uint16_t instrumentWord = 0;
  std::uint8_t sourcePosition = 0;
  float minimum = 0.0f, maximum = 0.0f;
  std::uint8_t unitNumber = 0;  // DOS 5
};

struct General {
  std::uint8_t version = 0x60;
  std::uint8_t origin = 'W';
  std::uint16_t revision = 3;
  int headerLength = -1;  // -1: the layout's own for the channels given
  std::uint16_t year = 2013;
  std::uint8_t month = 3, day = 5, hour = 9, minute = 7;
  std::uint32_t scanCount = 0;
  std::uint32_t seriesId = 0;
  std::uint16_t internalMark = 0;
  std::uint32_t interval = 100;
  int channelCount = -1;  // -1: the number of channels given
  std::uint8_t rangesValid = 0, flags = 0, reserved = 0;
  std::u16string comment;                 // current layout
  std::vector<std::string> commentLines;  // 8-bit layouts (four lines of 73 bytes, or one 292-byte text)
};

inline int countOf(const General& g, const std::vector<Channel>& ch) {
  return g.channelCount >= 0 ? g.channelCount : static_cast<int>(ch.size());
}

// Current layout: 620-byte general part, then one 40-byte record per channel.
inline test::Bytes currentHeader(const General& g, const std::vector<Channel>& ch) {
  int n = countOf(g, ch);
  test::Bytes b;
  b.u32(0)                                                                    // 0 legacy marker
      .u8(g.version)                                                          // 4 version mark
      .u8(g.origin)                                                           // 5 origin mark
      .u16(g.revision)                                                        // 6 revision
      .u16(static_cast<std::uint16_t>(g.headerLength >= 0 ? g.headerLength : 620 + 40 * ch.size()))  // 8
      .u16(g.year).u8(g.month).u8(g.day).u8(g.hour).u8(g.minute)              // 10..15 date
      .u32(g.scanCount)                                                       // 16 scan count
      .u32(g.seriesId)                                                        // 20 series identifier
      .u16(g.internalMark)                                                    // 24 internal mark
      .u16(0)                                                                 // 26 reserved
      .u32(g.interval)                                                        // 28 scan interval
      .u8(static_cast<std::uint8_t>(n))                                       // 32 channel count
      .u8(g.rangesValid).u8(g.flags).u8(g.reserved)                           // 33, 34, 35
      .text16(g.comment, 292);                                                // 36 comment
  for (const Channel& c : ch) {
    b.u16(c.divisor)                     // 0 scan divisor
        .u16(c.instrumentWord)           // 2 instrument word
        .u16(c.letter)                   // 4 variable letter
        .u8(c.numberFlags).u8(0)         // 6 number and flags, 7 reserved
        .text16(c.unit, 11)              // 8 unit
        .u8(c.sourcePosition).u8(0)      // 30 source position, 31 reserved
        .f32(c.minimum).f32(c.maximum);  // 32, 36
  }
  return b;
}

// Windows 3/4: current general part up to 35, 292-byte 8-bit comment, 28-byte records.
inline test::Bytes win34Header(General g, const std::vector<Channel>& ch) {
  int n = countOf(g, ch);
  if (g.headerLength < 0) g.headerLength = 328 + 28 * static_cast<int>(ch.size());
  test::Bytes b;
  b.u32(0).u8(g.version).u8(g.origin).u16(g.revision).u16(static_cast<std::uint16_t>(g.headerLength))
      .u16(g.year).u8(g.month).u8(g.day).u8(g.hour).u8(g.minute)
      .u32(g.scanCount).u32(g.seriesId).u16(g.internalMark).u16(0).u32(g.interval)
      .u8(static_cast<std::uint8_t>(n)).u8(g.rangesValid).u8(g.flags).u8(g.reserved)
      .text8(g.commentLines.empty() ? std::string() : g.commentLines[0], 292);  // 36 comment
  for (const Channel& c : ch) {
    std::string unit(c.unit.begin(), c.unit.end());
    b.u16(c.divisor).u16(c.instrumentWord)                  // 0, 2
        .u8(static_cast<std::uint8_t>(c.letter)).u8(c.numberFlags)  // 4, 5
        .text8(unit, 11)                                    // 6 unit
        .u8(c.sourcePosition).u16(0)                        // 17, 18 reserved
        .f32(c.minimum).f32(c.maximum);                     // 20, 24
  }
  return b;
}

inline void commentLines(test::Bytes& b, const std::vector<std::string>& lines) {
  for (int i = 0; i < 4; ++i) b.text8(i < static_cast<int>(lines.size()) ? lines[i] : std::string(), 73);
}

// Windows 2: first scan offset at 6, 24-byte records from 320.
inline test::Bytes win2Header(General g, const std::vector<Channel>& ch) {
  int n = countOf(g, ch);
  if (g.headerLength < 0) g.headerLength = 896;
  test::Bytes b;
  b.u32(0).u8(g.version).u8(g.origin)                                  // 0, 4, 5
      .u16(static_cast<std::uint16_t>(g.headerLength))                 // 6 first scan offset
      .u16(g.year).u8(g.month).u8(g.day).u8(g.hour).u8(g.minute)       // 8..13
      .u32(g.scanCount).u16(g.internalMark).u32(g.interval)            // 14, 18, 20
      .u8(static_cast<std::uint8_t>(n)).u8(g.rangesValid).u8(g.flags).u8(g.reserved);  // 24..27
  commentLines(b, g.commentLines);                                     // 28 comment
  for (int i = 0; i < 24; ++i) {
    if (i >= static_cast<int>(ch.size())) {
      b.zeros(24);
      continue;
    }
    const Channel& c = ch[i];
    std::string unit(c.unit.begin(), c.unit.end());
    b.u16(c.divisor).u16(c.instrumentWord)                          // 0, 2
        .u8(static_cast<std::uint8_t>(c.letter)).u8(c.numberFlags)  // 4, 5
        .text8(unit, 9).u8(c.sourcePosition)                        // 6 unit, 15 source position
        .f32(c.minimum).f32(c.maximum);                             // 16, 20
  }
  return b;
}

// DOS 5.0/5.1: 512 bytes, 8-byte records from 320.
inline test::Bytes dos5Header(General g, const std::vector<Channel>& ch) {
  int n = countOf(g, ch);
  if (g.headerLength < 0) g.headerLength = 512;
  test::Bytes b;
  b.u32(0).u8(g.version == 0x60 ? 'Q' : g.version).u8(0)            // 0, 4 version mark, 5
      .u16(static_cast<std::uint16_t>(g.headerLength))               // 6 first scan offset
      .u16(g.year).u8(g.month).u8(g.day).u8(g.hour).u8(g.minute)     // 8..13
      .u32(g.scanCount).u16(g.internalMark).u32(g.interval)          // 14, 18, 20
      .u8(static_cast<std::uint8_t>(n)).u8(g.flags).u8(g.reserved).u8(0);  // 24..27
  commentLines(b, g.commentLines);                                   // 28 comment
  for (int i = 0; i < 24; ++i) {
    if (i >= static_cast<int>(ch.size())) {
      b.zeros(8);
      continue;
    }
    const Channel& c = ch[i];
    b.i16(static_cast<std::int16_t>(c.divisor)).u16(c.instrumentWord)  // 0 divisor, 2 instrument word
        .u8(static_cast<std::uint8_t>(c.letter)).u8(c.numberFlags)     // 4, 5
        .u8(c.unitNumber).u8(c.sourcePosition);                        // 6, 7
  }
  return b;
}

// Oldest DOS layout: interval, 4-byte slots, ".", one spare byte, then the scans.
inline test::Bytes oldestHeader(std::uint32_t interval, const std::vector<Channel>& ch) {
  test::Bytes b;
  b.u32(interval);
  for (const Channel& c : ch) b.u8(static_cast<std::uint8_t>(c.letter)).u8(c.numberFlags).u8(0).u8(c.sourcePosition);
  b.u8('.').u8(0);
  return b;
}
inline void oldestValue(test::Bytes& b, std::int16_t mantissa, std::uint16_t decimals) { b.i16(mantissa).u16(decimals); }

inline void values(test::Bytes& b, std::initializer_list<float> v) {
  for (float x : v) b.f32(x);
}

}  // namespace korva::series::fixtures
