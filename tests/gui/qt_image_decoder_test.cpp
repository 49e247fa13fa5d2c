/*
 * Checks the Qt image decoder with pictures that Qt itself encodes into memory: each test hands
 * bytes to decode() and looks at the optional image that comes back. BMP is lossless and is
 * compared pixel by pixel, JPEG is lossy and is checked by size alone. Empty, foreign or truncated
 * bytes must give no image.
 */
#include "korva/gui/qt_image_decoder.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <vector>

using namespace korva;

namespace {

// A 3 x 2 picture (odd width: padded rows in BMP) saved in `format` into memory.
std::vector<std::uint8_t> encoded(const char* format) {
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(255, 0, 0));
  picture.setPixel(1, 0, qRgb(0, 255, 0));
  picture.setPixel(2, 0, qRgb(0, 0, 255));
  picture.setPixel(0, 1, qRgb(255, 255, 255));
  picture.setPixel(1, 1, qRgb(0, 0, 0));
  picture.setPixel(2, 1, qRgb(10, 20, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, format);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(QtImageDecoder, DecodesPicturesRowByRow) {
  gui::QtImageDecoder decoder;
  auto image = decoder.decode(encoded("BMP"));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  // Pixels are 0xAARRGGBB with full alpha, and the padding of the BMP rows must not show up:
  // qRgb(10, 20, 30) comes last, as 0xFF0A141E.
  EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF,  //
                                                       0xFFFFFFFF, 0xFF000000, 0xFF0A141E}));

  auto jpeg = decoder.decode(encoded("JPEG"));
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(jpeg->width, 3);
  EXPECT_EQ(jpeg->pixels.size(), 6u);
}

TEST(QtImageDecoder, RefusesWhatIsNoPicture) {
  gui::QtImageDecoder decoder;
  EXPECT_FALSE(decoder.decode({}).has_value());
  const std::vector<std::uint8_t> text = {'M', 'W', 'F', 0, 1, 2, 3};
  EXPECT_FALSE(decoder.decode(text).has_value());
  auto cut = encoded("BMP");
  cut.resize(20);  // the header without its pixels
  EXPECT_FALSE(decoder.decode(cut).has_value());
}
