#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

namespace morvo::audio {

// Converts a floating-point value to an integer, truncating toward zero and saturating at
// [lo, hi]; NaN gives 0. A plain static_cast is undefined behaviour for NaN and for values
// outside the integer's range, and std::clamp passes NaN through, so every "clamp and truncate"
// of audio samples goes through here.
template <std::integral I, std::floating_point F>
constexpr I saturate_toward_zero(F value, I lo = std::numeric_limits<I>::lowest(),
                                 I hi = std::numeric_limits<I>::max()) {
  if (value != value) return I{0};
  // static_cast<F>(hi) may round up (2^31 - 1 becomes 2^31 as a float); every value at or above
  // it saturates, and every value below it is then exactly convertible.
  if (value >= static_cast<F>(hi)) return hi;
  if (value <= static_cast<F>(lo)) return lo;
  return static_cast<I>(value);
}

// A float sample kept within full scale [-1, 1], NaN giving silence: the contract of the integer
// conversions above for devices that take floats, which would pass anything beyond full scale on
// to the speakers unchanged.
constexpr float saturate_to_full_scale(float value) {
  if (value != value) return 0.0f;
  if (value >= 1.0f) return 1.0f;
  if (value <= -1.0f) return -1.0f;
  return value;
}

// The common case of the audio path: a float at full scale 1.0 times `scale` into int16.
constexpr std::int16_t to_int16_toward_zero(float value_times_scale) {
  return saturate_toward_zero<std::int16_t>(value_times_scale);
}

}  // namespace morvo::audio
