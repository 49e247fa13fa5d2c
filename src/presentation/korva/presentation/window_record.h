// The byte images of a window that undo snapshots and presentation archives store: the
// 7204-byte window record (the window without its buffers and notes) and the 2400-byte notes
// image (20 note entries and their text pool).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "korva/presentation/presentation_window.h"

namespace korva::presentation {

inline constexpr std::size_t WindowRecordSize = 7204;
inline constexpr std::size_t NotesImageSize = 2400;
inline constexpr std::size_t NoteEntrySize = 20;

using WindowRecordImage = std::array<std::uint8_t, WindowRecordSize>;
using NotesImage = std::array<std::uint8_t, NotesImageSize>;

WindowRecordImage encodeWindowRecord(const PresentationWindow& w);
// Sets every field the image holds; the buffers and the notes stay as they are.
void decodeWindowRecord(std::span<const std::uint8_t, WindowRecordSize> image, PresentationWindow& w);

// Texts that do not fit the pool any more are stored empty.
NotesImage encodeNotes(const std::array<Note, MaxNotes>& notes);
// `entries` note entries (20, or 16 in the oldest archives) and then the pool: UTF-16 units,
// or 8-bit characters when `poolBytes` is 8-bit; the used entries take the pool's strings in order.
struct NotesLayout {
  int entries = MaxNotes;
  bool eightBitPool = false;
  std::size_t bytes() const { return entries * NoteEntrySize + (eightBitPool ? NotePoolUnits : 2 * NotePoolUnits); }
};
void decodeNotes(std::span<const std::uint8_t> image, const NotesLayout& layout, std::array<Note, MaxNotes>& notes);
inline void decodeNotes(std::span<const std::uint8_t, NotesImageSize> image, std::array<Note, MaxNotes>& notes) {
  decodeNotes(image, NotesLayout{}, notes);
}
bool hasNotes(const PresentationWindow& w);

// The primary buffer as stored: a graph's loaded values as float32 records, else the bytes
// of the text or picture. The secondary buffer is a graph's overlay values.
std::vector<std::uint8_t> primaryBytes(const PresentationWindow& w);
std::vector<std::uint8_t> secondaryBytes(const PresentationWindow& w);
// Puts stored bytes back; a graph's values are made ready for drawing.
void setPrimaryBytes(PresentationWindow& w, std::vector<std::uint8_t> bytes);
void setSecondaryBytes(PresentationWindow& w, std::span<const std::uint8_t> bytes);

}  // namespace korva::presentation
