/*
 * Decides from the leading bytes of a header image which layout a series file has, and records
 * each finding as a trace line. The checks run in order: a nonzero first 32-bit word settles it at
 * once, otherwise the version mark at byte 4 and the origin mark at byte 5 decide. For an unknown
 * version only the code is set, so the layout means nothing until the code has been looked at.
 */
#include "korva/series/layout_recognition.h"

#include "korva/le.h"
#include "korva/text.h"

namespace korva::series {

std::u16string_view layoutTraceLine(Layout layout) {
  switch (layout) {
    case Layout::DosOldest: return u"MWF: version DOS <5.0 ";
    case Layout::Dos5: return u"MWF: version DOS 5.0/5.1 ";
    case Layout::Win2: return u"MWF: version WIN 2.x ";
    case Layout::Win34: return u"MWF: version WIN 3.x/4.x ";
    case Layout::Current: break;
  }
  return u"MWF: version WIN 6.x ";
}

LayoutDecision recognizeLayout(std::span<const std::uint8_t, kHeaderImageSize> image) {
  LayoutDecision d;
  auto note = [&d](std::u16string line) { d.trace.push_back(std::move(line)); };
  std::uint32_t legacy = le::u32(image, 0);
  if (legacy != 0) {
    note(format(u"MWF:   legacy marker %u is not 0: oldest DOS layout", legacy));
    d.layout = Layout::DosOldest;
    return d;
  }
  std::uint8_t v = image[4], o = image[5];
  note(format(u"MWF:   version mark 0x%02X, origin mark 0x%02X", v, o));
  if (v == 'P' && le::u16(image, 18) == 0 && image[24] <= 12) {
    note(format(u"MWF:   \"P\" with word 18 = 0 and byte 24 = %u <= 12: read as \"Q\"", image[24]));
    d.versionPReadAsQ = true;
    v = 'Q';
  }
  if (v > kCurrentVersionMark) {
    note(u"MWF:   version mark above 0x60: unknown version");
    d.code = kCodeUnknownVersion;
    return d;
  }
  if (v == 'Q') {
    note(u"MWF:   \"Q\": DOS 5.0/5.1 layout");
    // The current layout needs both marks: 0x60 with an origin other than "W" or "X" ends here
    // too.
    d.layout = Layout::Dos5;
  } else if (v < '0' || (o != 'W' && o != 'X') || (v == 'R' && o == 'W')) {
    note(u"MWF:   mark below \"0\", origin not \"W\"/\"X\" or \"R\" with \"W\": Windows 2 layout");
    d.layout = Layout::Win2;
  } else if (v == kCurrentVersionMark) {
    note(u"MWF:   0x60: current layout");
    d.layout = Layout::Current;
  } else {
    note(u"MWF:   other mark: Windows 3/4 layout");
    d.layout = Layout::Win34;
  }
  return d;
}

}  // namespace korva::series
