#pragma once
// Pictures for the front end: a 32-bit-per-pixel bitmap in memory becomes a PNG data URL
// ("data:image/png;base64,..."), shrunk to at most kPictureMaxWidth pixels wide by
// nearest-neighbour sampling (never enlarged). Pure; safe on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvo::screen_capture {

inline constexpr std::uint32_t kPictureMaxWidth = 320;
inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

// Where red, green and blue sit inside one 4-byte pixel (each 0 to 3).
struct ChannelOffsets {
  std::uint32_t red = 2;
  std::uint32_t green = 1;
  std::uint32_t blue = 0;
};
// Blue, green, red, unused: desktop capture frames and window pictures.
inline constexpr ChannelOffsets kBgrxOffsets{2, 1, 0};
// Red, green, blue, alpha: pictures converted from I420 for the preview.
inline constexpr ChannelOffsets kRgbaOffsets{0, 1, 2};

// The size a width x height picture is shrunk to.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
[[nodiscard]] PictureSize shrunk_picture_size(std::uint32_t width, std::uint32_t height);

// Pixel (x, y) starts at byte y * stride + x * 4 of `pixels`. Absent when a side is 0, when a
// sampled pixel does not lie wholly inside `pixels`, or when the PNG encoder fails.
[[nodiscard]] std::optional<std::string> encode_png_data_url(std::span<const std::uint8_t> pixels,
                                                             std::uint32_t stride,
                                                             std::uint32_t width,
                                                             std::uint32_t height,
                                                             ChannelOffsets offsets);

}  // namespace morvo::screen_capture
