/*
 * Simulates measuring instruments at the level of command bytes and answer bytes. A factory
 * function fills a SimInstrument with an identification, a memory, channels and readings; answer()
 * then replies to single commands from that data. Continuous output is separate: streamCommand()
 * stores the parameters of a start, and streamFrames() later hands out the frames due by a given
 * time. The encoders at the top produce the number formats both paths send. The request counter
 * and the stream state change even through const methods.
 */
#include "korva/sim/instruments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korva/instrument/linearisation.h"
#include "korva/le.h"

namespace korva::sim {

// The fixed part has 27 bytes and the name follows it. Code further down relies on this length to
// tell the long form from the three-byte short one.
std::vector<std::uint8_t> encodeLongIdentification(const LongIdentification& id) {
  std::vector<std::uint8_t> b(27);
  le::put16(b, 0, id.type);
  le::put16(b, 2, id.subtype);
  // Version 0x2341 goes out as 0x23, 0x41.
  b[4] = static_cast<std::uint8_t>(id.version >> 8);  // big-endian: major/minor first
  b[5] = static_cast<std::uint8_t>(id.version);
  le::put16(b, 6, id.transmitBuffer);
  le::put16(b, 8, id.receiveBuffer);
  le::put16(b, 10, id.maxSeries);
  le::putF32(b, 12, id.timeBase);
  b[16] = id.valueFormat;
  b[17] = id.addressWidth;
  b[18] = id.featureFlags;
  b[19] = id.adChannels;
  b[20] = id.reserved;
  b[21] = id.frequencyChannels;
  b[22] = id.frequencyFormat;
  b[23] = id.otherChannels;
  b[24] = id.dioChannels;
  b[25] = id.minIntervalRs232;
  b[26] = id.minIntervalUsb;
  b.insert(b.end(), id.name.begin(), id.name.end());
  if (!id.nameWithoutNul) b.push_back(0);
  static_assert(sizeof(float) == 4);
  return b;
}

namespace {
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
// Compares the beginning only, so a longer command matches too; this makes the order of the tests
// in answer() matter.
bool is(std::span<const std::uint8_t> c, std::string_view letters) {
  return c.size() >= letters.size() && std::equal(letters.begin(), letters.end(), c.begin());
}

constexpr std::size_t kNumbers = 21;  // 20 table values and the end value

std::vector<std::uint8_t> encodeTable(std::span<const float> values) {
  std::vector<std::uint8_t> b;
  for (float v : values) {
    auto n = instrument::encodeLinearisationNumber(v);
    b.insert(b.end(), n->begin(), n->end());
  }
  return b;
}

// 'L', the letter, and with newer firmware 0 and the channel + 1; "LW" then the 21 numbers.
std::optional<std::vector<std::uint8_t>> linearisationAnswer(SimLinearisation& lin, std::span<const std::uint8_t> c) {
  // A write carries 21 numbers of three bytes, 63 in all. Valid lengths are thus 2 or 4 bytes for
  // reading and deleting, 65 or 67 for writing; the longer one of each pair names the channel.
  const std::size_t numbers = c[1] == 'W' ? 3 * kNumbers : 0;
  const bool withChannel = c.size() == 4 + numbers;
  if (!withChannel && c.size() != 2 + numbers) return bytesOf("?");
  const std::size_t channel = withChannel ? static_cast<std::size_t>(c[3]) - 1 : 0;
  // Channel byte 0 wraps round to a huge number in the subtraction above, so this one test refuses
  // it as well as 3 and more.
  if (channel > 1) return bytesOf("?");
  auto& table = lin.tables[channel];
  switch (c[1]) {
    case 'R': {
      // What the table holds, up to the numbers asked for (a shortened table gives a short answer).
      const std::size_t wanted = std::min(table.size(), withChannel ? 3 * kNumbers : 3 * (kNumbers - 1));
      // Without a channel at most 60 bytes are returned, which leaves out the end value; with one,
      // up to 63.
      return std::vector<std::uint8_t>(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(wanted));
    }
    case 'W':
      // Counting from the end finds the numbers whether or not a channel stands before them.
      table.assign(c.end() - static_cast<std::ptrdiff_t>(numbers), c.end());
      ++lin.writes;
      return std::nullopt;
    case 'D':
      // A deleted table is filled with encoded zeros rather than emptied, so it can still be read
      // back.
      table = encodeTable(std::vector<float>(kNumbers, 0.0f));
      ++lin.deletes;
      return std::nullopt;
    default: return bytesOf("?");
  }
}

}  // namespace

// Packs a value into three bytes: sign, scale and decimals in the first, four decimal digits in
// the other two. It uses as many decimals as four digits allow, up to seven. 2.5 gets three
// decimals and the digits 2500, giving 0x43 0x25 0x00.
std::vector<std::uint8_t> encodeFormat2(float value) {
  double a = std::fabs(static_cast<double>(value));
  int scale = 4, decimals = 0;
  long digits = 0;
  // The limit is 9999.5 and not 10000 because rounding from there on would need a fifth digit.
  // 123456 takes scale 6, is divided by 100 and rounds to 1235, giving 0x60 0x12 0x35.
  if (a >= 9999.5) {
    // Scale s > 4 multiplies the four digits by 10^(s - 4).
    for (scale = 5; scale < 7 && a / std::pow(10.0, scale - 4) >= 9999.5; ++scale) {}
    digits = std::lround(a / std::pow(10.0, scale - 4));
  } else {
    while (decimals < 7 && a * std::pow(10.0, decimals + 1) < 9999.5) ++decimals;
    digits = std::lround(a * std::pow(10.0, decimals));
  }
  // Scale 7 is the last one, so 20000000, which would still leave 20000 there, is sent as 9999.
  digits = std::min(digits, 9999L);
  // Scale 4 with a division keeps the first byte nonzero, which says "a value" on the wire.
  std::vector<std::uint8_t> b(3);
  b[0] = static_cast<std::uint8_t>((value < 0 ? 0x80 : 0) | (scale << 4) | decimals);
  b[1] = static_cast<std::uint8_t>(((digits / 1000 % 10) << 4) | (digits / 100 % 10));
  b[2] = static_cast<std::uint8_t>(((digits / 10 % 10) << 4) | (digits % 10));
  return b;
}

namespace {
// Format 1 with as many decimals as five digits hold; at least one, so the first byte says "a value".
std::vector<std::uint8_t> encodeFormat1(float value) {
  double a = std::fabs(static_cast<double>(value));
  int decimals = 1;
  while (decimals < 7 && a * std::pow(10.0, decimals + 1) < 99999.5) ++decimals;
  // From 9999.95 on, one decimal would make six digits, so it is dropped: 12345 goes out with
  // none, while -12.3456 gets three.
  if (a * 10 >= 99999.5) decimals = 0;
  return encodeBcd(value, decimals);
}
}  // namespace

// Bit i of the mask selects reading i, and the selected ones follow each other in ascending order.
// Bits beyond the list add nothing, so the answer can be shorter than the mask suggests.
std::vector<std::uint8_t> valueAnswer(const std::vector<SimReading>& readings, std::uint32_t mask, int valueFormat,
                                      int answerNumber) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < 32 && i < readings.size(); ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const SimReading& r = readings[i];
    if (r.status != 0) {
      // A leading 0 marks a status in place of a value, followed by its high and low byte: 0x0030
      // becomes 0, 0, 0x30.
      b.insert(b.end(), {0, static_cast<std::uint8_t>(r.status >> 8), static_cast<std::uint8_t>(r.status)});
      continue;
    }
    // Readings move with each request: 2.5 with step 0.01 is 2.53 at answer number 3.
    float v = r.value + r.step * static_cast<float>(answerNumber);
    auto e = valueFormat == 2 ? encodeFormat2(v) : encodeFormat1(v);
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

// The first table holds three pairs in places 0 to 5, zeros up to place 19 and the end value 100
// in place 20. The second is all zeros.
SimLinearisation sampleLinearisation() {
  SimLinearisation lin;
  std::vector<float> first(kNumbers, 0.0f);
  const float pairs[] = {1.0f, 1.1f, 2.0f, 2.05f, 3.0f, 3.0f};
  std::copy(std::begin(pairs), std::end(pairs), first.begin());
  first[kNumbers - 1] = 100.0f;
  lin.tables[0] = encodeTable(first);
  lin.tables[1] = encodeTable(std::vector<float>(kNumbers, 0.0f));
  return lin;
}

// The first matching test decides. No value means that the instrument stays silent, which differs
// from the "?" it sends for a command it does not know and from an answer with no bytes.
std::optional<std::vector<std::uint8_t>> SimInstrument::answer(std::span<const std::uint8_t> c) const {
  if (behaviour == Behaviour::AcknowledgeOnly) return std::nullopt;
  if (behaviour == Behaviour::QuestionMarkOnly) return bytesOf("?");
  if (c.empty()) return bytesOf("?");
  if (is(c, "B") || is(c, "HW")) return std::nullopt;  // taken, never answered
  // The memory is asked before the commands below, so whatever it answers never reaches them; when
  // it gives nothing, the search goes on.
  if (memory)
    if (auto a = memory->answer(c)) return *a;
  if (is(c, "PGS")) {
    if (!serialNumber) return bytesOf("?");
    std::vector<std::uint8_t> b(4);
    le::put32(b, 0, *serialNumber);
    return b;
  }
  if (is(c, "PCR")) {
    // A missing owner gives silence, whereas a missing serial number above gives "?".
    if (!owner) return std::nullopt;
    auto b = bytesOf(*owner);
    b.push_back(0);
    return b;
  }
  // The length test protects the read of the second byte in linearisationAnswer().
  if (linearisation && c.size() >= 2 && c[0] == 'L') return linearisationAnswer(*linearisation, c);
  if (is(c, "O?")) {
    std::vector<std::uint8_t> b(2);
    le::put16(b, 0, onlineState);
    return b;
  }
  if (is(c, "V")) return answersIdentification ? std::optional(identification) : std::nullopt;
  if (is(c, "s") && !readings.empty() && c.size() >= 3 && c.back() == 'M') {
    const int request = valueRequests++;
    // The counter starts before this test, so silent requests count too and the values step on
    // meanwhile. With silentFrom 2 and silentCount 3, requests 2, 3 and 4 (counted from 0) get no
    // answer; a negative silentFrom turns this off.
    if (request >= silentFrom && silentFrom >= 0 && request - silentFrom < silentCount) return std::nullopt;
    std::uint32_t mask = 0;  // most significant byte first
    // Takes at most four bytes between the "s" and the closing "M". The bytes 0x01 0x03 give
    // 0x0103, which selects readings 0, 1 and 8.
    for (std::size_t i = 1; i + 1 < c.size() && i <= 4; ++i) mask = (mask << 8) | c[i];
    const bool longAnswer = identification.size() > 10;
    // Byte 16 is where encodeLongIdentification() puts the value format; the short form has no
    // such byte and means format 1.
    const int valueFormat = longAnswer ? identification[16] : 1;
    return valueAnswer(readings, mask, valueFormat, request);
  }
  // This must come before the channel lists below, which would otherwise answer.
  if (is(c, "K") && !answersChannelList) return std::nullopt;
  if (online && is(c, "PSZ")) return std::vector<std::uint8_t>{online->ready, 0};
  // Of the three sources for a channel list, the online one wins, then channelList, then channels.
  // An instrument may hold several: stativa27Online() keeps the channelList it got from
  // stativa27Bcd().
  if (online && is(c, "K")) {
    std::vector<std::uint8_t> b;
    for (const auto& ch : online->channels) {
      b.insert(b.end(), ch.designation.begin(), ch.designation.end());
      // With neither extendedList nor units the designations run together without separators, so
      // the receiver can split them only by a fixed width.
      if (online->extendedList) b.push_back(0);
      if (online->units) {
        b.insert(b.end(), ch.unit.begin(), ch.unit.end());
        b.push_back(0);
      }
    }
    return b;
  }
  if (is(c, "K") && !channelList.empty()) {
    // The long identification's form: designation and unit, each ended by NUL; the short one:
    // letter and number character.
    std::vector<std::uint8_t> b;
    const bool longAnswer = identification.size() > 10;
    for (const auto& ch : channelList) {
      if (longAnswer) {
        b.insert(b.end(), ch.designation.begin(), ch.designation.end());
        b.push_back(0);
        b.insert(b.end(), ch.unit.begin(), ch.unit.end());
        b.push_back(0);
      } else {
        b.push_back(ch.designation.empty() ? '-' : static_cast<std::uint8_t>(ch.designation[0]));
        // The short form always sends two characters per channel, so a one-letter designation is
        // filled up with a blank.
        b.push_back(ch.designation.size() > 1 ? static_cast<std::uint8_t>(ch.designation[1]) : ' ');
      }
    }
    return b;
  }
  if (is(c, "K")) {
    std::vector<std::uint8_t> b;
    for (const auto& ch : channels) {
      b.push_back(static_cast<std::uint8_t>(ch.letter));
      // Two flags share the byte with the number, which leaves six bits for it, 0 to 63.
      b.push_back(static_cast<std::uint8_t>((ch.difference ? 0x80 : 0) | (ch.prefix ? 0x40 : 0) | (ch.number & 0x3F)));
      b.insert(b.end(), ch.unit.begin(), ch.unit.end());
      b.push_back(0);
      b.insert(b.end(), ch.comment.begin(), ch.comment.end());
      b.push_back(0);
    }
    return b;
  }
  if (is(c, "?")) return std::vector<std::uint8_t>{presence};
  return bytesOf("?");
}



// Computes the value from position and row alone, so a receiver can work out what each row must
// hold. Position 0, row 0 with two decimals gives 12.34; row 3 gives 1345 and meets the sign rule,
// hence -13.45. The digits stay below 9000 and so fit the four that format 2 carries.
float streamValue(int position, std::uint64_t row, int decimals) {
  const long digits = static_cast<long>((static_cast<std::uint64_t>(position + 1) * 1234 + row * 37) % 9000);
  const bool negative = (row + static_cast<std::uint64_t>(position)) % 7 == 3 && digits != 0;
  const double v = digits / std::pow(10.0, decimals);
  return static_cast<float>(negative ? -v : v);
}

std::vector<std::uint8_t> encodeStreamValue(float value, int decimals, int valueFormat) {
  if (valueFormat != 2) return encodeBcd(value, decimals);
  // Rounding brings back the digits that streamValue() started from, although the float between
  // them is not exact.
  long digits = std::lround(std::fabs(value) * std::pow(10.0, decimals));
  std::vector<std::uint8_t> b(3);
  // Here the number of decimals is fixed by the caller and stands in both halves of the byte:
  // 12.34 with two decimals becomes 0x22 0x12 0x34.
  b[0] = static_cast<std::uint8_t>((value < 0 ? 0x80 : 0) | ((decimals & 7) << 4) | (decimals & 7));
  b[1] = static_cast<std::uint8_t>(((digits / 1000 % 10) << 4) | (digits / 100 % 10));
  b[2] = static_cast<std::uint8_t>(((digits / 10 % 10) << 4) | (digits % 10));
  return b;
}

// Returns whether the command belonged to the stream, not whether a stream started: a start that
// is too short or has unusable parameters also gives true.
bool SimInstrument::streamCommand(std::span<const std::uint8_t> c, std::uint64_t now) const {
  if (!online || c.empty()) return false;
  if (c[0] == 'B' && c.size() == 1) {
    stream.running = false;
    return true;
  }
  if (c[0] != 'S') return false;
  const SimOnline& o = *online;
  // The narrow form needs 15 bytes and the wide one 20, each two more with a high mask. Mask,
  // interval and row count are evaluated; the remaining bytes count only for the length.
  std::size_t need = 1 + 2 + (o.maskHigh ? 2 : 0) + (o.wide ? 9 : 4) + 8;
  // Recorded before any check, so refused starts can be inspected as well.
  stream.starts.emplace_back(c.begin(), c.end());
  if (c.size() < need) return true;
  std::size_t at = 1;
  stream.mask = le::u16(c, at);
  at += 2;
  if (o.maskHigh) {
    stream.mask |= static_cast<std::uint32_t>(le::u16(c, at)) << 16;
    at += 2;
  }
  std::uint32_t interval = o.wide ? le::u32(c, at) : le::u16(c, at);
  at += o.wide ? 4 : 2;
  stream.rows = o.wide ? le::u32(c, at) : le::u16(c, at);
  stream.intervalMs = o.intervalTens ? interval * 10 : interval;
  // An interval of 0 would be a divisor below, and an empty mask would give frames without values.
  if (stream.intervalMs == 0 || stream.mask == 0) return true;
  stream.running = true;
  stream.start = now;
  stream.sent = 0;
  // Unless the instrument fixes the number, a frame gathers about 200 ms of rows, but at least
  // one: 10 rows at 20 ms, 1 row at 500 ms.
  stream.perFrame = o.rowsPerFrame > 0 ? o.rowsPerFrame : std::max<int>(1, static_cast<int>(200 / stream.intervalMs));
  return true;
}

// A frame is due when its last row has been measured. With start 1000, 20 ms and 10 rows per
// frame, the first is due at 1180. If 12 rows were ordered, the second holds only rows 10 and 11
// and is due at 1220. Without a running stream the result is the largest number, a time that is
// not reached.
std::uint64_t SimInstrument::nextStreamFrame() const {
  if (!stream.running) return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t last = stream.sent + static_cast<std::uint64_t>(stream.perFrame) - 1;
  if (stream.rows) last = std::min<std::uint64_t>(last, stream.rows - 1);
  return stream.start + last * stream.intervalMs;
}

// Returns every frame due up to now, each with its own due time, so a caller that polls late gets
// the whole backlog in order. Rows handed out are not repeated in the next call.
std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> SimInstrument::streamFrames(std::uint64_t now) const {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> frames;
  while (stream.running && nextStreamFrame() <= now) {
    // Must be read before sent moves on, since that shifts the result to the following frame.
    const std::uint64_t at = nextStreamFrame();
    std::uint64_t end = stream.sent + static_cast<std::uint64_t>(stream.perFrame);
    if (stream.rows) end = std::min<std::uint64_t>(end, stream.rows);
    std::vector<std::uint8_t> payload;
    for (std::uint64_t row = stream.sent; row < end; ++row)
      for (int position = 0; position < 32; ++position)
        if (stream.mask & (1u << position)) {
          auto v = encodeStreamValue(streamValue(position, row, online->decimals), online->decimals, online->valueFormat);
          payload.insert(payload.end(), v.begin(), v.end());
        }
    stream.sent = end;
    // With a row count of 0 the stream has no end of its own and runs until the "B" command.
    if (stream.rows && stream.sent >= stream.rows) stream.running = false;
    frames.emplace_back(at, std::move(payload));
  }
  return frames;
}

namespace {
// The instrument as the PC sees it after identification, for the memory's encodings.
instrument::DeviceInfo identified(const std::vector<std::uint8_t>& identification) {
  instrument::DeviceInfo d;
  // Long identifications have at least 27 bytes and the short ones used here three, so the limit
  // separates them clearly.
  if (identification.size() > 8) instrument::applyLongIdentification(d, identification, instrument::NameLimitSerial);
  else instrument::applyShortIdentification(d, identification);
  return d;
}
}  // namespace

SimInstrument stativa27Short() {
  SimInstrument s;
  s.identification = {'r', 0x21, 0x00};
  s.owner = "Stativa owner";
  // The memory is made from the identification, which therefore has to be set first, here and in
  // the factories below.
  s.memory = oldLayoutMemory(identified(s.identification));
  return s;
}

SimInstrument stativa27Bcd() {
  SimInstrument s;
  s.identification = {'r', 0x14, 0x00};
  s.owner = "Stativa owner";
  s.memory = bcdMemory(identified(s.identification));
  s.channelList = {{"p1", "bar"}, {"T2", "C"}, {"Q3", "l/h"}, {"E4", ""}};
  // One reading for each entry of channelList, in the same order, because the request mask
  // addresses them by place.
  s.readings = {{.value = 2.5f, .step = 0.01f}, {.value = -12.3456f}, {.value = 123.456f, .step = 0.25f}, {.value = 1}};
  return s;
}

SimInstrument stativa33Card() {
  SimInstrument s;
  s.identification = encodeLongIdentification({.type = 0x0033, .subtype = 0, .version = 0x4870,
                                               .transmitBuffer = 1024, .receiveBuffer = 100, .maxSeries = 8,
                                               .timeBase = 1e-6f, .valueFormat = 2, .addressWidth = 4,
                                               .featureFlags = 0x29, .adChannels = 4, .frequencyChannels = 0,
                                               .dioChannels = 0, .name = "Stativa 33"});
  s.serialNumber = 3333;
  s.owner = "Card Lab";
  s.memory = floatMemory(identified(s.identification));
  return s;
}

SimInstrument stativa43Long() {
  SimInstrument s;
  s.identification = encodeLongIdentification({.type = 0x0043, .subtype = 1, .version = 0x2341,
                                               .transmitBuffer = 2000, .receiveBuffer = 100, .maxSeries = 99,
                                               .timeBase = 1e-3f, .valueFormat = 2, .addressWidth = 4,
                                               .featureFlags = 0x21, .adChannels = 8, .reserved = 7,
                                               .frequencyChannels = 2, .frequencyFormat = 0x21, .otherChannels = 1,
                                               .dioChannels = 4, .minIntervalRs232 = 20, .minIntervalUsb = 5,
                                               .name = "Stativa 43"});
  s.serialNumber = 123456;
  s.owner = "Korva Test Laboratory";
  s.memory = rawMemory(identified(s.identification));
  SimOnline o;
  // The literal is split after \xF8 because the C would otherwise be read as a further hex digit.
  o.channels = {{"p1", "bar"}, {"p2", "bar"}, {"dp1", "mbar"}, {"T1", "\xF8" "C"}, {"T2", "\xF8" "C"},
                {"Q1", "l/min"}, {"Q2", "l/min"}, {"U1", "V"}, {"f1", "Hz"}, {"f2", "Hz"}, {"D1", ""},
                {"D2", ""}, {"D3", ""}, {"D4", ""}, {"AA1", "m/s"}};
  o.valueFormat = 2;
  o.wide = true;
  s.online = o;
  // "s" answers for the channels of the list above (15 in all: a 2-byte mask).
  s.readings = {{.value = 1.013f, .step = 0.001f}, {.value = 0.5f}, {.value = 12.5f}, {.value = 0, .status = 0x0030},
                {.value = 3.75f}, {.value = 20}, {.value = 21}, {.value = 9.5f}, {.value = 50}, {.value = 60},
                {.value = 1}, {.value = 0}, {.value = 1}, {.value = 0}, {.value = 4.25f}};
  return s;
}

SimInstrument stativa27Online() {
  SimInstrument s = stativa27Bcd();
  s.identification = {'r', 0x15, 0x00};
  // Made anew because the identification has changed since stativa27Bcd() built its memory.
  s.memory = bcdMemory(identified(s.identification));
  SimOnline o;
  // This list is sent without separators, so "T " carries a blank to keep its two characters.
  o.channels = {{"p1", ""}, {"p2", ""}, {"T ", ""}, {"T2", ""}, {"Q1", ""}, {"n1", ""}};
  o.extendedList = false;
  o.units = false;
  // The interval in the start command counts in tens of milliseconds: 5 means 50 ms.
  o.intervalTens = true;
  s.online = o;
  // "s" answers for the six channels of its list.
  s.readings = {{.value = 2.5f, .step = 0.01f}, {.value = -12.3456f}, {.value = 21.5f, .step = -0.05f},
                {.value = 123.456f, .step = 0.25f}, {.value = 8.75f}, {.value = 1450, .step = 5}};
  return s;
}

SimInstrument stativa41(std::uint16_t version) {
  SimInstrument s;
  s.identification = encodeLongIdentification({.type = 0x0041, .version = version, .maxSeries = 50,
                                               .valueFormat = 2, .addressWidth = 4, .featureFlags = 1,
                                               .adChannels = 8, .frequencyChannels = 4, .frequencyFormat = 'B',
                                               .name = "Stativa 41"});
  s.serialNumber = 4141;
  s.owner = "Plant 41";
  s.memory = stativa41Memory(identified(s.identification));
  return s;
}

// Each value is the address plus a quarter per channel, so a reading shows where it came from:
// address 3 gives 3.0 and 3.25 for its first two channels.
SimInstrument parivo(std::uint8_t address, std::vector<SimChannel> channels) {
  SimInstrument s;
  s.address = address;
  s.presence = 2;
  s.identification = encodeLongIdentification({.type = 0x0009, .version = 0x1200, .valueFormat = 1,
                                               .featureFlags = 0, .adChannels = 2, .name = "Parivo"});
  s.channels = std::move(channels);
  // The loop has to use s.channels, since the parameter has been moved from.
  for (std::size_t i = 0; i < s.channels.size(); ++i)
    s.readings.push_back({.value = static_cast<float>(address) + 0.25f * static_cast<float>(i), .step = 0.5f});
  s.onlineState = static_cast<std::uint16_t>(0x0100 | address);
  s.linearisation = sampleLinearisation();
  return s;
}

SimInstrument modarel37() {
  SimInstrument s;
  s.identification = {'u', 0x12, 0x00};
  s.owner = "Tank farm";
  s.memory = modarel37Memory(identified(s.identification));
  return s;
}

SimInstrument modarel39() {
  SimInstrument s;
  s.identification = encodeLongIdentification({.type = 0x0037, .subtype = 0x3200, .version = 0x1130,
                                               .transmitBuffer = 600, .receiveBuffer = 50, .maxSeries = 1,
                                               .timeBase = 1e-5f, .valueFormat = 1, .addressWidth = 2,
                                               .name = "Modarel 39"});
  s.serialNumber = 3939;
  s.owner = "Flow lab";
  s.memory = modarel39Memory(identified(s.identification));
  return s;
}

// Differs from stativa43Long() in two bytes of the identification, the feature flags and the
// shortest USB interval; online list, readings and memory are taken over.
SimInstrument stativa43Fast() {
  SimInstrument s = stativa43Long();
  s.identification = encodeLongIdentification({.type = 0x0043, .subtype = 1, .version = 0x2341,
                                               .transmitBuffer = 2000, .receiveBuffer = 100, .maxSeries = 99,
                                               .timeBase = 1e-3f, .valueFormat = 2, .addressWidth = 4,
                                               .featureFlags = 0x31, .adChannels = 8, .reserved = 7,
                                               .frequencyChannels = 2, .frequencyFormat = 0x21, .otherChannels = 1,
                                               .dioChannels = 4, .minIntervalRs232 = 20, .minIntervalUsb = 1,
                                               .name = "Stativa 43"});
  return s;
}

// Without an owner, the owner branch of answer() stays silent.
SimInstrument withoutOwner() {
  SimInstrument s = stativa43Long();
  s.owner.reset();
  return s;
}

// Replies "?" to everything, even to an empty command, because answer() tests the behaviour first.
SimInstrument questionMarkOnly() {
  SimInstrument s;
  s.behaviour = SimInstrument::Behaviour::QuestionMarkOnly;
  return s;
}

SimInstrument acknowledgeOnly() {
  SimInstrument s;
  s.behaviour = SimInstrument::Behaviour::AcknowledgeOnly;
  return s;
}

// The name must match exactly, including case; an unknown one gives no value. parivo() cannot be
// chosen here, as it needs an address and channels.
std::optional<SimInstrument> familyByName(const std::string& name) {
  if (name == "stativa27") return stativa27Short();
  if (name == "stativa43") return stativa43Long();
  if (name == "stativa43-fast") return stativa43Fast();
  if (name == "stativa41") return stativa41();
  if (name == "stativa27-bcd") return stativa27Bcd();
  if (name == "stativa27-online") return stativa27Online();
  if (name == "stativa33") return stativa33Card();
  if (name == "no-owner") return withoutOwner();
  if (name == "modarel37") return modarel37();
  if (name == "modarel39") return modarel39();
  if (name == "question-mark") return questionMarkOnly();
  if (name == "acknowledge-only") return acknowledgeOnly();
  return std::nullopt;
}

}  // namespace korva::sim
