#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "audio/saturate.h"

namespace morvo::audio {

// Sample formats an audio device may use. The twelve PCM formats are captured and played; the
// three 1-bit stream formats are refused ("unsupported audio format " + name).
enum class SampleFormat : std::uint8_t {
  I8,
  I16,
  I24,
  I32,
  I64,
  U8,
  U16,
  U24,
  U32,
  U64,
  F32,
  F64,
  DsdU8,
  DsdU16,
  DsdU32,
};

// The device layer's name of the format ("I16", "DsdU16", ...).
std::string_view sample_format_name(SampleFormat format);
std::optional<SampleFormat> parse_sample_format(std::string_view name);
bool is_pcm_format(SampleFormat format);

// How one format is stored and converted to and from float samples at full scale 1.0.
// to_f32: capture (exact power-of-two scaling, one rounding to float where the value has more
// than 24 significant bits). from_f32: playback, truncating toward zero and saturating (NaN gives
// silence); the float formats saturate at full scale 1.0 the same way. 24-bit values live in the
// low 24 bits of a 32-bit word and saturate to the 24-bit range, so a clipping mix stays at full
// scale instead of wrapping round.
template <SampleFormat F>
struct SampleCodec;

template <>
struct SampleCodec<SampleFormat::I8> {
  using Storage = std::int8_t;
  static constexpr Storage kSilence = 0;
  static constexpr float to_f32(Storage x) { return static_cast<float>(x) * 0x1p-7f; }
  static constexpr Storage from_f32(float x) { return saturate_toward_zero<Storage>(x * 128.0f); }
};

template <>
struct SampleCodec<SampleFormat::I16> {
  using Storage = std::int16_t;
  static constexpr Storage kSilence = 0;
  static constexpr float to_f32(Storage x) { return static_cast<float>(x) * 0x1p-15f; }
  static constexpr Storage from_f32(float x) { return saturate_toward_zero<Storage>(x * 32768.0f); }
};

template <>
struct SampleCodec<SampleFormat::I24> {
  using Storage = std::int32_t;
  static constexpr Storage kSilence = 0;
  static constexpr Storage kMin = -(1 << 23);
  static constexpr Storage kMax = (1 << 23) - 1;
  static constexpr float to_f32(Storage x) { return static_cast<float>(x) * 0x1p-23f; }
  static constexpr Storage from_f32(float x) {
    return saturate_toward_zero<Storage>(x * 8388608.0f, kMin, kMax);
  }
};

template <>
struct SampleCodec<SampleFormat::I32> {
  using Storage = std::int32_t;
  static constexpr Storage kSilence = 0;
  static constexpr float to_f32(Storage x) { return static_cast<float>(x) * 0x1p-31f; }
  static constexpr Storage from_f32(float x) { return saturate_toward_zero<Storage>(x * 0x1p31f); }
};

template <>
struct SampleCodec<SampleFormat::I64> {
  using Storage = std::int64_t;
  static constexpr Storage kSilence = 0;
  static constexpr float to_f32(Storage x) { return static_cast<float>(x) * 0x1p-63f; }
  static constexpr Storage from_f32(float x) { return saturate_toward_zero<Storage>(x * 0x1p63f); }
};

template <>
struct SampleCodec<SampleFormat::U8> {
  using Storage = std::uint8_t;
  static constexpr Storage kSilence = 128;
  static constexpr float to_f32(Storage x) { return static_cast<float>(int{x} - 128) * 0x1p-7f; }
  static constexpr Storage from_f32(float x) {
    return static_cast<Storage>(SampleCodec<SampleFormat::I8>::from_f32(x) + 128);
  }
};

template <>
struct SampleCodec<SampleFormat::U16> {
  using Storage = std::uint16_t;
  static constexpr Storage kSilence = 32768;
  static constexpr float to_f32(Storage x) {
    return static_cast<float>(std::int32_t{x} - 32768) * 0x1p-15f;
  }
  static constexpr Storage from_f32(float x) {
    return static_cast<Storage>(SampleCodec<SampleFormat::I16>::from_f32(x) + 32768);
  }
};

template <>
struct SampleCodec<SampleFormat::U24> {
  using Storage = std::uint32_t;
  static constexpr Storage kSilence = 1u << 23;
  static constexpr float to_f32(Storage x) {
    return static_cast<float>(static_cast<std::int64_t>(x) - (1 << 23)) * 0x1p-23f;
  }
  static constexpr Storage from_f32(float x) {
    return static_cast<Storage>(SampleCodec<SampleFormat::I24>::from_f32(x) + (1 << 23));
  }
};

template <>
struct SampleCodec<SampleFormat::U32> {
  using Storage = std::uint32_t;
  static constexpr Storage kSilence = 1u << 31;
  static constexpr float to_f32(Storage x) {
    return static_cast<float>(static_cast<std::int64_t>(x) - (std::int64_t{1} << 31)) * 0x1p-31f;
  }
  static constexpr Storage from_f32(float x) {
    return static_cast<Storage>(SampleCodec<SampleFormat::I32>::from_f32(x)) + kSilence;
  }
};

template <>
struct SampleCodec<SampleFormat::U64> {
  using Storage = std::uint64_t;
  static constexpr Storage kSilence = std::uint64_t{1} << 63;
  static constexpr float to_f32(Storage x) {
    // x - 2^63 as a signed value is x with its top bit flipped.
    return static_cast<float>(static_cast<std::int64_t>(x ^ kSilence)) * 0x1p-63f;
  }
  static constexpr Storage from_f32(float x) {
    return static_cast<Storage>(SampleCodec<SampleFormat::I64>::from_f32(x)) + kSilence;
  }
};

template <>
struct SampleCodec<SampleFormat::F32> {
  using Storage = float;
  static constexpr Storage kSilence = 0.0f;
  static constexpr float to_f32(Storage x) { return x; }
  static constexpr Storage from_f32(float x) { return saturate_to_full_scale(x); }
};

template <>
struct SampleCodec<SampleFormat::F64> {
  using Storage = double;
  static constexpr Storage kSilence = 0.0;
  static constexpr float to_f32(Storage x) { return static_cast<float>(x); }
  static constexpr Storage from_f32(float x) { return saturate_to_full_scale(x); }
};

template <SampleFormat F>
using FormatTag = std::integral_constant<SampleFormat, F>;

// Calls fn(FormatTag<F>{}) for the runtime format, so a device layer can pick the data callback
// of the stream's format. Returns false, without calling fn, for the 1-bit stream formats.
template <typename Fn>
bool visit_pcm_format(SampleFormat format, Fn&& fn) {
  switch (format) {
    case SampleFormat::I8:
      fn(FormatTag<SampleFormat::I8>{});
      return true;
    case SampleFormat::I16:
      fn(FormatTag<SampleFormat::I16>{});
      return true;
    case SampleFormat::I24:
      fn(FormatTag<SampleFormat::I24>{});
      return true;
    case SampleFormat::I32:
      fn(FormatTag<SampleFormat::I32>{});
      return true;
    case SampleFormat::I64:
      fn(FormatTag<SampleFormat::I64>{});
      return true;
    case SampleFormat::U8:
      fn(FormatTag<SampleFormat::U8>{});
      return true;
    case SampleFormat::U16:
      fn(FormatTag<SampleFormat::U16>{});
      return true;
    case SampleFormat::U24:
      fn(FormatTag<SampleFormat::U24>{});
      return true;
    case SampleFormat::U32:
      fn(FormatTag<SampleFormat::U32>{});
      return true;
    case SampleFormat::U64:
      fn(FormatTag<SampleFormat::U64>{});
      return true;
    case SampleFormat::F32:
      fn(FormatTag<SampleFormat::F32>{});
      return true;
    case SampleFormat::F64:
      fn(FormatTag<SampleFormat::F64>{});
      return true;
    case SampleFormat::DsdU8:
    case SampleFormat::DsdU16:
    case SampleFormat::DsdU32:
      return false;
  }
  return false;
}

}  // namespace morvo::audio
