#pragma once

#include <cstddef>
#include <cstdint>

namespace morvo::audio {

// The unit of audio between the microphone pipeline, the playback mixer and the room:
// 10 ms of mono audio at 48 kHz.
inline constexpr std::uint32_t kMixRateHz = 48000;
inline constexpr std::size_t kFrameSamples = 480;

// One-pole smoothing coefficient per 48 kHz sample, close to 1 - e^(-1/240): a time constant of
// about 240 samples (5 ms). Shared by the mixer's per-track gains, the output gain and the gate's
// attack so that all gain moves in the call sound alike.
inline constexpr float kGainSmoothingPerSample = 0.00415802f;

}  // namespace morvo::audio
