/*
 * Checks that a start picture is drawn while a workspace's countdown runs and not afterwards.
 * installStartPicture gets the data directory and a function that hands out the decoder; painting
 * the workspace then leads to the decoding, and the result is read from the image entries of a
 * recording canvas.
 */
#include "korva/presentation/start_picture.h"

#include <gtest/gtest.h>

#include "korva/test_support.h"

namespace korva::presentation {
namespace {

// Takes any bytes that start with "JPG" for a 2x1 picture; counts its calls.
class FakeDecoder final : public ImageDecoder {
 public:
  int calls = 0;
  std::optional<Image> decode(std::span<const std::uint8_t> bytes) override {
    ++calls;
    // The size test comes first, so a file shorter than three bytes is refused before its bytes
    // are read.
    if (bytes.size() < 3 || bytes[0] != 'J' || bytes[1] != 'P' || bytes[2] != 'G') return std::nullopt;
    return Image{2, 1, {0xFF000000u, 0xFFFFFFFFu}};
  }
};

std::vector<RecordingCanvas::Entry> paintDuringCountdown(Workspace& ws) {
  RecordingCanvas canvas({800, 600});
  paintWorkspace(ws, canvas, Size{800, 600});
  return canvas.of(RecordingCanvas::Op::Image);
}

TEST(StartPicture, DrawnOverWindowZeroWhileTheCountdownRunsAndDecodedOnce) {
  test::TempDir data;
  data.write(kStartPictureFile, {'J', 'P', 'G', 0});
  FakeDecoder decoder;
  Workspace ws;
  ws.startCountdown = 20;
  installStartPicture(ws, data.path(), [&decoder] { return &decoder; });

  auto images = paintDuringCountdown(ws);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rect, ws.windows[0].rect);
  EXPECT_FALSE(ws.windows[0].rect.empty());
  paintDuringCountdown(ws);
  EXPECT_EQ(decoder.calls, 1) << "the file is read and decoded on the first paint only";

  ws.startCountdown = 0;
  EXPECT_TRUE(paintDuringCountdown(ws).empty()) << "gone once the countdown is over";
}

TEST(StartPicture, MissingOrUndecodableFileOrNoDecoderDrawsNothing) {
  test::TempDir data;
  FakeDecoder decoder;
  for (int variant = 0; variant < 3; ++variant) {
    if (variant == 1) data.write(kStartPictureFile, {'B', 'A', 'D'});
    Workspace ws;
    ws.startCountdown = 5;
    // Variant 0 has no file, variant 1 a file the decoder refuses, and variant 2 gets a null
    // decoder.
    installStartPicture(ws, data.path(), [&, variant]() -> ImageDecoder* { return variant == 2 ? nullptr : &decoder; });
    EXPECT_TRUE(paintDuringCountdown(ws).empty()) << variant;
  }
}

}  // namespace
}  // namespace korva::presentation
