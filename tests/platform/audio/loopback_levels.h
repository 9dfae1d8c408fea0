#pragma once

// Test-side tools for the loopback capture: tone files for other programs to play, and the level
// of one frequency in a recording (a Hann-windowed Goertzel filter, so that a loud tone a few
// hundred hertz away does not leak into the measured bin).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace morvo::test {

// Writes a 48 kHz mono 16-bit WAV file of a sine at `amplitude` (full scale 1.0).
inline void write_tone_wav(const std::string& path, double frequency_hz, double seconds,
                           double amplitude) {
  const std::uint32_t rate = 48000;
  const auto count = static_cast<std::uint32_t>(seconds * rate);
  std::vector<std::int16_t> samples(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(std::lround(
        amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * frequency_hz * i / rate)));
  }
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data_bytes = count * 2;
  out.write("RIFF", 4);
  put32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

// Level in dBFS of the sine at `frequency_hz` in `samples` (full scale 1.0).
inline double tone_level_dbfs(std::span<const float> samples, double frequency_hz,
                              double sample_rate_hz = 48000.0) {
  const std::size_t n = samples.size();
  if (n < 2) return -200.0;
  const double w = 2.0 * std::numbers::pi * frequency_hz / sample_rate_hz;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0;
  double s2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
    const double s0 = samples[i] * hann + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // The Hann window's coherent gain is 1/2: a full-scale sine gives a magnitude of n/4.
  const double amplitude = std::sqrt(std::max(power, 0.0)) / (double(n) / 4.0);
  return 20.0 * std::log10(std::max(amplitude, 1e-10));
}

// The level of the sine in the loudest 100 ms of `samples` (windows 50 ms apart): a player that
// starts late on a loaded machine, or a packet the capture lost, leaves the rest of the recording
// short of the tone.
inline double loudest_tone_level_dbfs(std::span<const float> samples, double frequency_hz,
                                      double sample_rate_hz = 48000.0) {
  const auto window = static_cast<std::size_t>(sample_rate_hz / 10.0);
  if (samples.size() <= window) return tone_level_dbfs(samples, frequency_hz, sample_rate_hz);
  double loudest = -200.0;
  for (std::size_t at = 0; at + window <= samples.size(); at += window / 2) {
    loudest = std::max(loudest,
                       tone_level_dbfs(samples.subspan(at, window), frequency_hz, sample_rate_hz));
  }
  return loudest;
}

}  // namespace morvo::test
