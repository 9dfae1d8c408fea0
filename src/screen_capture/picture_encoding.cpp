/*
 * Shrinks a bitmap into packed RGB, compresses that to PNG in memory and wraps the bytes as base64
 * text behind the data URL prefix. encode_png_data_url drives the work: it takes the target size
 * from shrunk_picture_size, samples the pixels with bounds checks, then hands them to write_png.
 * The functions share no state, and a failure at a step yields no text rather than a partial
 * picture.
 */
#include "screen_capture/picture_encoding.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "screen_capture/base64.h"

namespace morvo::screen_capture {

namespace {

// libpng reports errors by longjmp; nothing with a destructor lives between setjmp and the
// encoder's calls, and the output buffer is owned outside.
bool write_png(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Built before setjmp on purpose: a jump back lands inside this vector's lifetime, so it is
  // still freed on return.
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(rgb.data() + std::size_t{y} * width * 3);
  }
  // Returns 0 on the first pass. An error in a later png_ call jumps back here with a nonzero
  // value, and `out` may then hold part of a file, which the caller discards. png and info are not
  // changed after this point, so both can still be destroyed.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* buffer = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        buffer->insert(buffer->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PictureSize shrunk_picture_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {};
  const std::uint32_t target_width = std::min(width, kPictureMaxWidth);
  // Multiplying first, in 64 bits, keeps precision: 1920 x 1080 gives 1080 * 320 / 1920 = 180. A
  // very flat 4000 x 10 gives 0, which the next line lifts to 1.
  std::uint64_t target_height = std::uint64_t{height} * target_width / width;
  if (target_height == 0) target_height = 1;
  return {target_width, static_cast<std::uint32_t>(target_height)};
}

std::optional<std::string> encode_png_data_url(std::span<const std::uint8_t> pixels,
                                               std::uint32_t stride, std::uint32_t width,
                                               std::uint32_t height, ChannelOffsets offsets) {
  const PictureSize target = shrunk_picture_size(width, height);
  // A zero side ends here, so the divisions below never divide by zero.
  if (target.width == 0) return std::nullopt;
  std::vector<std::uint8_t> rgb(std::size_t{target.width} * target.height * 3);
  std::uint8_t* out = rgb.data();
  for (std::uint64_t y = 0; y < target.height; ++y) {
    // Rounds down to a source row: with 1080 rows shrunk to 180, target row 1 reads row 6 and row
    // 179 reads row 1074, so the index stays below height.
    const std::uint64_t source_y = y * height / target.height;
    for (std::uint64_t x = 0; x < target.width; ++x) {
      const std::uint64_t source_x = x * width / target.width;
      // All factors are below 2^32, so neither product nor the sum can wrap in 64 bits.
      const std::uint64_t at = source_y * stride + source_x * 4;
      // The first test must come before the subtraction, which would wrap for an offset past the
      // end.
      if (at > pixels.size() || pixels.size() - at < 4) return std::nullopt;
      const std::uint8_t* pixel = pixels.data() + at;
      *out++ = pixel[offsets.red];
      *out++ = pixel[offsets.green];
      *out++ = pixel[offsets.blue];
    }
  }
  std::vector<std::uint8_t> png;
  if (!write_png(rgb, target.width, target.height, png)) return std::nullopt;
  return std::string(kPngDataUrlPrefix) + base64_encode(png);
}

}  // namespace morvo::screen_capture
