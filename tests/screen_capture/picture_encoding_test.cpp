// PNG data URLs of captured pictures: the shrink-to-320 sizes, sampling that never reads past the
// buffer, the channel orders of the two callers, and base64 itself.

#include "screen_capture/picture_encoding.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen_capture/base64.h"
#include "screen_capture/png_reader.h"

namespace morvo::screen_capture {
namespace {

// Fills padding bytes as well as pixels, since it walks the whole stride. The fourth byte of each
// group stays 0.
std::vector<std::uint8_t> solid(std::uint32_t stride, std::uint32_t height, std::uint8_t b0,
                                std::uint8_t b1, std::uint8_t b2) {
  // Widening before the multiplication keeps the size from being computed in 32 bits.
  std::vector<std::uint8_t> pixels(std::size_t{stride} * height, 0);
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    pixels[i] = b0;
    pixels[i + 1] = b1;
    pixels[i + 2] = b2;
  }
  return pixels;
}

TEST(EncodePngDataUrl, ShrinksToAtMost320WideAndNeverEnlarges) {
  struct Case {
    std::uint32_t width, height, want_width, want_height;
  };
  // Heights are rounded down but never below 1: 321 x 1000 gives 1000 * 320 / 321 = 996.9, so 996,
  // and 1000 x 1 gives 0.32, raised to 1. Unlike the stored video frames, odd sides are allowed
  // here.
  for (const Case c : {Case{2560, 1440, 320, 180}, Case{100, 50, 100, 50}, Case{1000, 1, 320, 1},
                       Case{1, 1, 1, 1}, Case{321, 1000, 320, 996}}) {
    const auto pixels = solid(c.width * 4, c.height, 10, 20, 30);
    const auto url = encode_png_data_url(pixels, c.width * 4, c.width, c.height, kBgrxOffsets);
    ASSERT_TRUE(url) << c.width << "x" << c.height;
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(url->rfind(kPngDataUrlPrefix, 0), 0u);
    EXPECT_EQ((url->size() - kPngDataUrlPrefix.size()) % 4, 0u);
    const auto png = test::read_png_data_url(*url);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(png->height, c.want_height) << c.width << "x" << c.height;
    // The bytes 10, 20, 30 are blue, green, red in this layout, so they read back reversed as RGB.
    // PNG is lossless and the source is one flat colour, hence the tolerance of 0.
    EXPECT_TRUE(test::near_colour(png->at(0, 0), 30, 20, 10, 0));
  }
}

TEST(EncodePngDataUrl, NothingForAnEmptySide) {
  // 64 bytes hold a full 4 x 4 picture at stride 16, so the zero side alone has to cause the
  // refusal.
  const std::vector<std::uint8_t> pixels(64, 0);
  EXPECT_FALSE(encode_png_data_url(pixels, 16, 0, 4, kBgrxOffsets));
  EXPECT_FALSE(encode_png_data_url(pixels, 16, 4, 0, kBgrxOffsets));
}

TEST(EncodePngDataUrl, ABufferOneByteShortOfTheLastSampledPixelGivesNothing) {
  // Every pixel is sampled at this width; with padding in the stride the last row needs only
  // width * 4 bytes.
  const std::uint32_t width = 7, height = 5, stride = 7 * 4 + 12;
  // With a stride of 40 this is 40 * 4 + 28 = 188 bytes, against 200 for the full buffer. The last
  // row's 12 padding bytes are not required.
  const std::size_t exact = std::size_t{stride} * (height - 1) + width * 4;
  const auto pixels = solid(stride, height, 1, 2, 3);
  EXPECT_TRUE(
      encode_png_data_url(std::span(pixels).first(exact), stride, width, height, kBgrxOffsets));
  EXPECT_FALSE(
      encode_png_data_url(std::span(pixels).first(exact - 1), stride, width, height, kBgrxOffsets));
  // A stride so large that the offset of a sampled row would wrap is refused, not read.
  EXPECT_FALSE(encode_png_data_url(pixels, 0xFFFFFFFFu, width, height, kBgrxOffsets));
}

TEST(EncodePngDataUrl, BlueGreenRedAndRedGreenBlueLayoutsGiveTheSamePicture) {
  const std::uint32_t width = 33, height = 17;
  std::vector<std::uint8_t> bgrx(std::size_t{width} * 4 * height), rgba(bgrx.size());
  // The factors 7 and 3 give the channels different values, wrapping at 256: at i = 4 the pixel is
  // red 28, green 12, blue 4. A swapped channel would therefore change the picture. The fourth
  // byte differs between the buffers and must not reach the output.
  for (std::size_t i = 0; i < bgrx.size(); i += 4) {
    const auto r = static_cast<std::uint8_t>(i * 7), g = static_cast<std::uint8_t>(i * 3),
               b = static_cast<std::uint8_t>(i);
    bgrx[i] = b, bgrx[i + 1] = g, bgrx[i + 2] = r, bgrx[i + 3] = 0;
    rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
  }
  const auto from_bgrx = encode_png_data_url(bgrx, width * 4, width, height, kBgrxOffsets);
  const auto from_rgba = encode_png_data_url(rgba, width * 4, width, height, kRgbaOffsets);
  ASSERT_TRUE(from_bgrx && from_rgba);
  EXPECT_EQ(*from_bgrx, *from_rgba);
}

TEST(Base64Encode, MatchesTheStandardVectors) {
  // The prefixes of "foobar" cover each remainder of the length by three, and so both padding
  // forms. The last case has bytes above 0x7f and reaches index 63, the slash.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(
        base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size())),
        encoded);
  }
}

}  // namespace
}  // namespace morvo::screen_capture
