/*
 * Gives the byte size of a sample in each buffer format, by which the blocks' sample_count()
 * divides, and builds the error text used when a rate or channel count is zero.
 */
#include "platform/audio/audio_host.h"

namespace morvo::platform::audio {

std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
    case SampleFormat::DsdU8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
    case SampleFormat::DsdU16:
      return 2;
    case SampleFormat::I24:
    case SampleFormat::U24:
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
    case SampleFormat::DsdU32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  // Reached by a value no case lists; returning 1 keeps sample_count() from dividing by zero.
  return 1;
}

std::string unusable_config_text(std::string_view device_label, std::uint32_t sample_rate_hz,
                                 std::uint16_t channels) {
  return "audio device " + std::string(device_label) +
         " reports an unusable configuration: " + std::to_string(sample_rate_hz) + " Hz, " +
         std::to_string(channels) + " channels";
}

}  // namespace morvo::platform::audio
