/*
 * Turns a base64 PNG data URL back into packed RGB pixels that a test can compare with expected
 * colours. The text after the prefix is decoded to bytes, which libpng reads in two steps, header
 * first and pixels second. A failure at either stage gives an empty optional, so callers check the
 * result before taking a pixel pointer and passing it to the colour comparison.
 */
#pragma once
// Reads back the PNG data URLs the screen-sharing code makes: size and RGB pixels, with libpng's
// own decoder, so that tests check what a browser would show.

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::test {

struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
  // Does no bounds check, and the pointer is valid only while the picture lives. In a picture 320
  // wide, (80, 50) is at byte (50 * 320 + 80) * 3 = 48240.
  [[nodiscard]] const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return rgb.data() + (std::size_t{y} * width + x) * 3;
  }
};

inline std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Whole groups of four keep the indexing below in range; empty text decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t n = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        ++pad;
        // Padding still shifts, so earlier digits land in their usual bits: "Zg==" gives n =
        // 0x666000, whose top byte is 0x66, "f".
        n <<= 6;
        continue;
      }
      const int v = value(c);
      // Refuses characters outside the alphabet, and a digit that follows padding within its
      // group.
      if (v < 0 || pad > 0) return std::nullopt;
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

inline std::optional<RgbPicture> read_png_data_url(std::string_view url) {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (url.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto bytes = decode_base64(url.substr(kPrefix.size()));
  if (!bytes) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()) == 0)
    return std::nullopt;
  // Must be set after the header is read, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0)
    return std::nullopt;
  return picture;
}

// The colour is within `tolerance` of (r, g, b) on every channel.
inline bool near_colour(const std::uint8_t* rgb, int r, int g, int b, int tolerance = 6) {
  auto close = [tolerance](int a, int e) { return a - e <= tolerance && e - a <= tolerance; };
  return close(rgb[0], r) && close(rgb[1], g) && close(rgb[2], b);
}

}  // namespace morvo::test
