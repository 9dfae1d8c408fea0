// The sample conversions between device buffers and float samples: device bytes of every PCM
// format read as float, and arbitrary floats (NaN, infinities, huge values included) written
// into every format, as a mix that clips or a broken stage would hand them over.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/sample_format.h"
#include "fuzz_input.h"

namespace {

using morvo::audio::SampleCodec;
using morvo::audio::SampleFormat;
using morvo::fuzz::check;

template <SampleFormat F>
void convert(const std::uint8_t* data, std::size_t size) {
  using Codec = SampleCodec<F>;
  using Storage = typename Codec::Storage;
  constexpr bool kFloat = std::is_floating_point_v<Storage>;
  for (std::size_t at = 0; at + sizeof(Storage) <= size; at += sizeof(Storage)) {
    Storage stored;
    std::memcpy(&stored, data + at, sizeof(Storage));
    const float sample = Codec::to_f32(stored);
    if constexpr (!kFloat) {
      check(std::isfinite(sample), "an integer sample reads as a finite float");
      // 24-bit formats live in 32-bit words; the high byte of a device's word may be anything.
      if (F != SampleFormat::I24 && F != SampleFormat::U24) {
        check(sample >= -1.0f && sample <= 1.0f, "an integer sample reads within full scale");
      }
      // Up to 24 bits a float holds every value exactly: the sample writes back unchanged.
      if (sizeof(Storage) <= 2 || (sample >= -1.0f && sample < 1.0f && sizeof(Storage) == 4 &&
                                   (F == SampleFormat::I24 || F == SampleFormat::U24))) {
        check(Codec::from_f32(sample) == stored, "a narrow sample round-trips");
      }
    }
  }
  // Any float written out stays within the format's range (UBSan watches the casts).
  for (std::size_t at = 0; at + sizeof(float) <= size; at += sizeof(float)) {
    float sample;
    std::memcpy(&sample, data + at, sizeof(float));
    const Storage written = Codec::from_f32(sample);
    if constexpr (kFloat) {
      check(written >= -1.0 && written <= 1.0, "a float sample is written within full scale");
    } else if constexpr (F == SampleFormat::I24) {
      check(written >= Codec::kMin && written <= Codec::kMax, "I24 stays within 24 bits");
    } else if constexpr (F == SampleFormat::U24) {
      check(written < (1u << 24), "U24 stays within 24 bits");
    }
    if (std::isnan(sample)) check(written == Codec::kSilence, "NaN is written as silence");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto format = static_cast<SampleFormat>(data[0] % 15);
  const bool pcm = morvo::audio::visit_pcm_format(
      format, [&](auto tag) { convert<decltype(tag)::value>(data + 1, size - 1); });
  check(pcm == morvo::audio::is_pcm_format(format), "the PCM formats are the visited ones");
  check(morvo::audio::parse_sample_format(morvo::audio::sample_format_name(format)) == format,
        "a format's name reads back as the format");
  return 0;
}
