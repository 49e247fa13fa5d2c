// Information files of any content through the decoding and the value search the TDM header
// and the DiaDem layout use: the position only moves forward, inside the text, and a value
// never holds the CR that ends it.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "korva/series/information_file.h"

using namespace korva::series;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = decodeInformationText(std::span<const std::uint8_t>(data, size));
  static constexpr std::u16string_view labels[][2] = {
      {u"Company", u""}, {u"Commentary", u"Commentary"}, {u"Name of channel", u""},
      {u"Channel", u"Meas.Channels"}, {u":", u""}, {u"Individ. Scan.rate", u"Individ.Scan.Rate"}};
  InformationSearch search(text);
  search.skipLines(3);
  for (int round = 0; round < 4; ++round) {
    for (const auto& l : labels) {
      const std::size_t before = search.position();
      auto value = search.value(l[0], l[1]);
      if (search.position() < before || search.position() > text.size()) std::abort();
      if (value && value->find(u'\r') != std::u16string::npos) std::abort();
      if (!value && search.position() != before) std::abort();
    }
  }
  return 0;
}
