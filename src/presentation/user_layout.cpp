/*
 * Converts a window layout between the workspace, a fixed-size byte image and .KRL files. Saving
 * goes through userLayoutOf, encodeUserLayout and an atomic replace. Loading goes through
 * readUserLayout, decodeUserLayout and then applyUserLayout, which is where the layout number is
 * normalised.
 */
#include "korva/presentation/user_layout.h"

#include <system_error>

#include "korva/files.h"
#include "korva/le.h"
#include "korva/presentation/workspace.h"
#include "korva/text.h"

namespace korva::presentation {

namespace {
constexpr std::size_t LayoutNumberOffset = 0;
constexpr std::size_t SlotsOffset = 1;
constexpr std::size_t SlotSize = 16;  // left, right, top, bottom as float32
// One byte for the layout number, then the slots without padding: slot 2 starts at 1 + 2 * 16 = 33
// and its top is at 41.
static_assert(SlotsOffset + FractionSlots * SlotSize == UserLayoutSize);
}  // namespace

std::array<std::uint8_t, UserLayoutSize> encodeUserLayout(const UserLayout& u) {
  std::array<std::uint8_t, UserLayoutSize> image{};
  le::put8(image, LayoutNumberOffset, static_cast<std::uint8_t>(u.layout));
  for (int s = 0; s < FractionSlots; ++s) {
    const std::size_t at = SlotsOffset + SlotSize * static_cast<std::size_t>(s);
    const AdjustmentFractions& f = u.slots[static_cast<std::size_t>(s)];
    le::putF32(image, at, f.left);
    le::putF32(image, at + 4, f.right);
    le::putF32(image, at + 8, f.top);
    le::putF32(image, at + 12, f.bottom);
  }
  return image;
}

std::optional<UserLayout> decodeUserLayout(std::span<const std::uint8_t> image) {
  // Longer images are accepted and the rest is ignored. The layout number is passed on as read.
  if (image.size() < UserLayoutSize) return std::nullopt;
  UserLayout u;
  u.layout = le::u8(image, LayoutNumberOffset);
  for (int s = 0; s < FractionSlots; ++s) {
    const std::size_t at = SlotsOffset + SlotSize * static_cast<std::size_t>(s);
    u.slots[static_cast<std::size_t>(s)] = {le::f32(image, at), le::f32(image, at + 4), le::f32(image, at + 8),
                                            le::f32(image, at + 12)};
  }
  return u;
}

UserLayout userLayoutOf(const Workspace& ws) {
  UserLayout u;
  u.layout = ws.layout;
  for (int s = 0; s < FractionSlots; ++s) u.slots[static_cast<std::size_t>(s)] = fractionSlot(ws, s);
  return u;
}

void applyUserLayout(Workspace& ws, const UserLayout& u) {
  ws.layout = normalizeLayout(u.layout);
  // The count must come from the normalised number, not from u.layout, so that the two agree in
  // the workspace.
  ws.windowCount = layoutWindowCount(ws.layout);
  for (int s = 0; s < FractionSlots; ++s) fractionSlot(ws, s) = u.slots[static_cast<std::size_t>(s)];
}

namespace {

bool isLayoutFile(const std::filesystem::path& p) {
  return equalsIgnoreCase(p.extension().u16string(), u".KRL");
}

void appendNames(const std::filesystem::path& dir, std::vector<std::u16string>& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // The separate error code lets a file whose type cannot be read be skipped without ending the
    // loop. An error in ec, such as a missing directory, does end it.
    std::error_code fileEc;
    if (it->is_regular_file(fileEc) && isLayoutFile(it->path())) out.push_back(it->path().stem().u16string());
  }
}

}  // namespace

std::vector<std::u16string> listUserLayouts(const std::filesystem::path& startDir,
                                            const std::filesystem::path& configDir) {
  std::vector<std::u16string> names;
  // A name present in both directories is listed twice; readUserLayout tries the start directory's
  // file first.
  appendNames(startDir, names);
  appendNames(configDir, names);
  return names;
}

std::filesystem::path userLayoutPath(const std::filesystem::path& dir, std::u16string_view name) {
  // Cuts at the first dot, so both "desk" and "desk.old" give desk.KRL.
  std::u16string base(name.substr(0, name.find(u'.')));
  return dir / std::filesystem::path(base + u".KRL");
}

std::optional<UserLayout> readUserLayout(std::u16string_view name, const std::filesystem::path& startDir,
                                         const std::filesystem::path& configDir) {
  for (const auto* dir : {&startDir, &configDir}) {
    std::error_code ec;
    std::filesystem::directory_iterator it(*dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (!isLayoutFile(it->path()) || it->path().stem().u16string() != name) continue;
      // A file that cannot be read lets the search go on; one that is read ends it, even if
      // decoding yields nullopt.
      if (auto bytes = readFile(it->path())) return decodeUserLayout(*bytes);
    }
  }
  return std::nullopt;
}

bool writeUserLayout(const std::filesystem::path& path, const UserLayout& u) {
  const auto image = encodeUserLayout(u);
  return atomicReplace(path, image);
}

}  // namespace korva::presentation
