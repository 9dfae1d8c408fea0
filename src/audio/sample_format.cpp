/*
 * Translates sample formats to names and back by scanning one table, and tells PCM formats from
 * 1-bit ones.
 */
#include "audio/sample_format.h"

#include <array>
#include <utility>

namespace morvo::audio {
namespace {

// A format without a row here is named "unknown" and cannot be parsed.
constexpr std::array<std::pair<SampleFormat, std::string_view>, 15> kNames{{
    {SampleFormat::I8, "I8"},
    {SampleFormat::I16, "I16"},
    {SampleFormat::I24, "I24"},
    {SampleFormat::I32, "I32"},
    {SampleFormat::I64, "I64"},
    {SampleFormat::U8, "U8"},
    {SampleFormat::U16, "U16"},
    {SampleFormat::U24, "U24"},
    {SampleFormat::U32, "U32"},
    {SampleFormat::U64, "U64"},
    {SampleFormat::F32, "F32"},
    {SampleFormat::F64, "F64"},
    {SampleFormat::DsdU8, "DsdU8"},
    {SampleFormat::DsdU16, "DsdU16"},
    {SampleFormat::DsdU32, "DsdU32"},
}};

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  for (const auto& [f, name] : kNames) {
    if (f == format) return name;
  }
  return "unknown";
}

// The match is exact, case included: "I16" gives I16, "i16" gives nullopt.
std::optional<SampleFormat> parse_sample_format(std::string_view name) {
  for (const auto& [f, n] : kNames) {
    if (n == name) return f;
  }
  return std::nullopt;
}

bool is_pcm_format(SampleFormat format) {
  // The callback does nothing; only the visitor's return value counts, so its switch alone decides
  // which formats are PCM.
  return visit_pcm_format(format, [](auto) {});
}

}  // namespace morvo::audio
