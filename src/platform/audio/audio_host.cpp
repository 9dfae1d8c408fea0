#include "platform/audio/audio_host.h"

namespace morvo::platform::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I24:
      return "I24";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U24:
      return "U24";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
    case SampleFormat::DsdU8:
      return "DsdU8";
    case SampleFormat::DsdU16:
      return "DsdU16";
    case SampleFormat::DsdU32:
      return "DsdU32";
  }
  return "unknown";
}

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
  return 1;
}

std::string unusable_config_text(std::string_view device_label, std::uint32_t sample_rate_hz,
                                 std::uint16_t channels) {
  return "audio device " + std::string(device_label) +
         " reports an unusable configuration: " + std::to_string(sample_rate_hz) + " Hz, " +
         std::to_string(channels) + " channels";
}

}  // namespace morvo::platform::audio
