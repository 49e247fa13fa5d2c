/*
 * Packs and unpacks the two frame formats used on the instrument links. A DLE frame marks its ends
 * with control characters and doubles a DLE inside; an RS485 frame carries address and length in a
 * four-byte header. Both have an XOR check byte after the payload. The decoder classes take one
 * byte at a time, and the decode functions run them over a buffer and strip the framing.
 */
#include "korva/instrument/frames.h"

#include "korva/be.h"

namespace korva::instrument {

// DLE bytes are left out of the XOR, and DleBodyDecoder::feed leaves them out too. The payload PCR
// gives 0x50 ^ 0x43 ^ 0x52 = 0x41.
std::uint8_t dleCheck(std::span<const std::uint8_t> payload) {
  std::uint8_t check = 0;
  for (std::uint8_t b : payload)
    if (b != Dle) check ^= b;
  return check;
}

std::vector<std::uint8_t> encodeDleFrame(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> frame;
  frame.reserve(payload.size() + 6);
  frame.push_back(Dle);
  for (std::uint8_t b : payload) {
    frame.push_back(b);
    // Doubling keeps a single DLE free to announce the end of the frame.
    if (b == Dle) frame.push_back(Dle);
  }
  std::uint8_t check = dleCheck(payload);
  frame.push_back(check);
  if (check == Dle) frame.push_back(Dle);
  frame.push_back(Dle);
  frame.push_back(Etx);
  return frame;
}

void DleBodyDecoder::store(std::uint8_t byte) {
  if (stored_ >= out_.size()) {
    // Overflow is noted and decoding goes on, so the frame is consumed up to its end and then
    // reported as invalid.
    overflow_ = true;
    return;
  }
  out_[stored_++] = byte;
}

// Expects the bytes after the opening DLE. The check byte is XORed in like the payload, which
// brings an intact frame to 0.
FrameStatus DleBodyDecoder::feed(std::uint8_t byte) {
  if (afterDle_) {
    afterDle_ = false;
    if (byte == Etx) {
      // A doubled-DLE check byte never entered the XOR, so the XOR is left at DLE.
      bool good = check_ == 0 || (check_ == Dle && stored_ > 0 && out_[stored_ - 1] == Dle);
      return (good && !overflow_) ? FrameStatus::Complete : FrameStatus::Invalid;
    }
    if (byte == Dle) {
      store(Dle);
      return FrameStatus::NeedMore;
    }
    return FrameStatus::Invalid;
  }
  if (byte == Dle) {
    afterDle_ = true;
    return FrameStatus::NeedMore;
  }
  check_ ^= byte;
  store(byte);
  return FrameStatus::NeedMore;
}

DecodedFrame decodeDleFrame(std::span<const std::uint8_t> bytes, std::size_t capacity) {
  DecodedFrame result;
  if (bytes.empty()) return result;
  if (bytes[0] != Dle) {
    result.status = FrameStatus::Invalid;
    // One byte counts as consumed, so a caller can try again from the next one.
    result.consumed = 1;
    return result;
  }
  std::vector<std::uint8_t> body(capacity + 1);  // payload and check byte
  DleBodyDecoder decoder(body);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    FrameStatus status = decoder.feed(bytes[i]);
    if (status == FrameStatus::NeedMore) continue;
    result.status = status;
    result.consumed = i + 1;
    // The last stored byte is the check and not payload. A frame with nothing stored lacks even
    // that and is invalid.
    if (status == FrameStatus::Complete && decoder.stored() > 0)
      result.payload.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(decoder.stored() - 1));
    else
      result.status = FrameStatus::Invalid;
    return result;
  }
  return result;
}

std::vector<std::uint8_t> encodeRs485Frame(std::uint8_t address, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> frame(4);
  frame[0] = address;
  // The length covers the payload alone: V sent to address 1 becomes 01 00 00 01 56 56.
  be::put16(frame, 2, static_cast<std::uint16_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  std::uint8_t check = 0;
  for (std::uint8_t b : frame) check ^= b;
  frame.push_back(check);
  return frame;
}

FrameStatus Rs485BodyDecoder::feed(std::uint8_t byte) {
  if (pos_ >= out_.size()) return FrameStatus::Invalid;
  out_[pos_++] = byte;
  check_ ^= byte;
  // Four header bytes and the check add 5: length bytes 01 2C mean 300 + 5 = 305. The top bit of
  // the length is masked off.
  if (pos_ == 4) expected_ = ((static_cast<std::size_t>(out_[2] & 0x7F) << 8) | out_[3]) + 5;
  if (pos_ >= 4 && pos_ == expected_) return FrameStatus::Complete;
  // Fails as soon as the length is known instead of filling the buffer first.
  if (expected_ > out_.size()) return FrameStatus::Invalid;
  return FrameStatus::NeedMore;
}

// The capacity covers the whole frame, header and check included, whereas decodeDleFrame counts
// payload alone.
DecodedFrame decodeRs485Frame(std::span<const std::uint8_t> bytes, std::size_t capacity) {
  DecodedFrame result;
  if (bytes.empty()) return result;
  std::vector<std::uint8_t> frame(capacity);
  if (frame.empty()) {
    result.status = FrameStatus::Invalid;
    return result;
  }
  frame[0] = bytes[0];
  Rs485BodyDecoder decoder(frame, bytes[0]);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    FrameStatus status = decoder.feed(bytes[i]);
    if (status == FrameStatus::NeedMore) continue;
    result.consumed = i + 1;
    if (status == FrameStatus::Complete && decoder.checkGood()) {
      result.status = FrameStatus::Complete;
      result.payload.assign(frame.begin() + 4, frame.begin() + static_cast<std::ptrdiff_t>(decoder.length() - 1));
    } else {
      result.status = FrameStatus::Invalid;
    }
    return result;
  }
  return result;
}

}  // namespace korva::instrument
