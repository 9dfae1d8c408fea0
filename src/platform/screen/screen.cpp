#include "platform/screen/screen.h"

namespace morvo::platform::screen {

std::optional<std::size_t> thumbnail_buffer_size(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (width > kMaxThumbnailSide || height > kMaxThumbnailSide) return std::nullopt;
  // Both sides are at most 2^14 here, so the product fits in 64 bits; the byte cap still
  // decides, and the check below keeps this safe if the side cap ever grows.
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), std::uint64_t{4}, &bytes) ||
      __builtin_mul_overflow(bytes, static_cast<std::uint64_t>(height), &bytes) ||
      bytes > kMaxThumbnailBytes) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(bytes);
}

}  // namespace morvo::platform::screen
