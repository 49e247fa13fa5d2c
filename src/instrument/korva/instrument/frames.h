// The instrument's frames as pure byte functions, shared by the transports, the simulator
// and the fuzz targets.
//
// DLE frame (RS232 and TCP/IP, both directions): DLE, the payload with every DLE doubled, a
// check byte (XOR of the payload bytes that are not DLE; doubled when it is DLE), DLE ETX.
// RS485 frame: address, 0, payload length (big-endian; the top bit is not part of it in
// answers), payload, XOR of every preceding byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korva::instrument {

inline constexpr std::uint8_t Dle = 0x10;
inline constexpr std::uint8_t Etx = 0x03;
inline constexpr std::uint8_t Ack = 0x06;
inline constexpr std::uint8_t Nak = 0x15;
inline constexpr std::uint8_t Rs485Refusal = 0x95;
inline constexpr std::uint8_t Rs485Broadcast = 0xFF;

enum class FrameStatus { NeedMore, Complete, Invalid };

std::uint8_t dleCheck(std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> encodeDleFrame(std::span<const std::uint8_t> payload);

// Decodes the bytes that follow a DLE frame's first byte into `out`: unstuffed payload and
// check byte. A frame with a framing error or a bad check is Invalid; so is one that does not
// fit in `out`, which is still read up to its end so that its rest is not taken for a new frame.
class DleBodyDecoder {
 public:
  explicit DleBodyDecoder(std::span<std::uint8_t> out) : out_(out) {}
  FrameStatus feed(std::uint8_t byte);
  // Bytes stored: payload and check byte.
  std::size_t stored() const { return stored_; }

 private:
  void store(std::uint8_t byte);
  std::span<std::uint8_t> out_;
  std::size_t stored_ = 0;
  std::uint8_t check_ = 0;
  bool afterDle_ = false;
  bool overflow_ = false;
};

struct DecodedFrame {
  FrameStatus status = FrameStatus::NeedMore;
  std::size_t consumed = 0;           // bytes of the input the frame took
  std::vector<std::uint8_t> payload;  // Complete only; without header and check byte
};

// A whole DLE frame at the start of `bytes`; payloads longer than `capacity` are Invalid.
DecodedFrame decodeDleFrame(std::span<const std::uint8_t> bytes, std::size_t capacity);

std::vector<std::uint8_t> encodeRs485Frame(std::uint8_t address, std::span<const std::uint8_t> payload);

// Decodes the bytes after an RS485 frame's first byte into out[1..]; out[0] is the caller's.
// Complete says only that the frame has all its bytes: checkGood() tells whether it is sound.
class Rs485BodyDecoder {
 public:
  explicit Rs485BodyDecoder(std::span<std::uint8_t> out, std::uint8_t first) : out_(out), check_(first) {}
  FrameStatus feed(std::uint8_t byte);
  // Bytes of the frame so far, counting the first.
  std::size_t length() const { return pos_; }
  bool checkGood() const { return check_ == 0; }

 private:
  std::span<std::uint8_t> out_;
  std::size_t pos_ = 1;
  std::size_t expected_ = 0;  // whole frame length once the header is in
  std::uint8_t check_;
};

// A whole RS485 frame at the start of `bytes` (header, payload, check). Invalid when the check
// fails or the frame is longer than `capacity`.
DecodedFrame decodeRs485Frame(std::span<const std::uint8_t> bytes, std::size_t capacity);

}  // namespace korva::instrument
