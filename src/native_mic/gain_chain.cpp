/*
 * Turns one 480-sample microphone frame at a time into a levelled, limited and gated frame. Each
 * frame passes through automatic gain, user gain, limiter and gate in that order, and the smoothed
 * gains, envelope and hold counters carry over to the next, so frames must arrive in sequence. The
 * learned speech level also goes to a shared cell, from which a later chain can start.
 */
#include "native_mic/gain_chain.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/saturate.h"

namespace morvo::native_mic {
namespace {

constexpr float kSpeechThresholdDb = -50.0f;
constexpr std::uint32_t kSpeechRunFrames = 3;
constexpr float kNoiseRiseRate = 0.002f;
constexpr float kNoiseFallRate = 0.05f;
constexpr float kNoiseLevelFloorDb = -100.0f;
constexpr float kSpeechRateEarly = 0.02f;
constexpr float kSpeechRateLate = 0.005f;
constexpr std::uint32_t kSpeechEarlyFrames = 200;
constexpr float kTargetDbfs = -26.0f;
constexpr float kDefaultSpeechLevel = 0.002511887f;  // mean square of a -26 dBFS signal
constexpr float kMaxGainDb = 15.0f;
constexpr float kMinGainDb = -15.0f;
constexpr float kGainStepEarlyDb = 0.1f;
constexpr float kGainStepLateDb = 0.06f;
constexpr std::uint32_t kGainStepEarlyFrames = 100;
constexpr float kUserGainPerSample = 0.0006942153f;  // about 30 ms at 48 kHz
// Blocks times block samples must equal audio::kFrameSamples (20 * 24 = 480), because
// apply_limiter walks the frame by these two numbers.
constexpr std::size_t kLimiterBlocks = 20;
constexpr std::size_t kLimiterBlockSamples = 24;
constexpr float kLimiterDecayPerBlock = 0.9753099f;  // e^(-1/40): 20 ms
constexpr float kLimiterCeiling = 0.794f;            // about -2 dBFS
constexpr std::uint32_t kGateHoldFrames = 25;
constexpr std::uint32_t kGateShortHoldFrames = 5;
constexpr float kAutoGateOpenDb = -50.0f;
constexpr float kAutoGateStayOpenDb = -56.0f;
constexpr float kAutoGateClosedGain = 0.178f;  // about -15 dB
constexpr float kGateAttackPerSample = audio::kGainSmoothingPerSample;
constexpr float kGateReleasePerSample = 0.0002603531f;  // about 80 ms at 48 kHz
constexpr float kInv32768 = 1.0f / 32768.0f;

// The small addend keeps the logarithm finite: a zero mean square gives -120 dB.
float db_of_mean_square(float mean_square) { return 10.0f * std::log10(mean_square + 1e-12f); }

}  // namespace

// The cell starts at 0, which the constructor takes to mean that nothing has been learned yet.
audio::SharedF32 process_learned_speech_level() {
  static const audio::SharedF32 cell(0.0f);
  return cell;
}

GainChain::GainChain(audio::SharedF32 learned) : learned_(std::move(learned)) {
  const float level = learned_.load();
  // A known level sets the gain at once instead of stepping towards it: a mean square of 0.0001 is
  // -40 dB, so the chain starts at 40 - 26 = +14 dB.
  if (level > 0.0f) {
    speech_level_ = level;
    automatic_gain_db_ =
        std::clamp(-db_of_mean_square(level) + kTargetDbfs, kMinGainDb, kMaxGainDb);
  } else {
    speech_level_ = kDefaultSpeechLevel;
    automatic_gain_db_ = 0.0f;
  }
}

GainFrame GainChain::process(std::span<const std::int16_t, audio::kFrameSamples> samples,
                             float input_gain, float gate_threshold_db) {
  std::array<float, audio::kFrameSamples> x;
  float sum_squares = 0.0f;
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
    x[i] = static_cast<float>(samples[i]) * kInv32768;
    sum_squares += x[i] * x[i];
  }
  const float mean_square = sum_squares / static_cast<float>(audio::kFrameSamples);
  const float input_level_db = db_of_mean_square(mean_square);

  // One frame below the threshold restarts the run. This must precede apply_automatic_gain, which
  // reads the run to choose between learning noise and learning speech.
  speech_run_ = input_level_db >= kSpeechThresholdDb ? speech_run_ + 1 : 0;
  apply_automatic_gain(x, mean_square, input_level_db);
  apply_user_gain(x, input_gain);
  apply_limiter(x);

  GainFrame frame;
  float out_squares = 0.0f;
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
    frame.samples[i] = audio::to_int16_toward_zero(x[i] * 32767.0f);
    const float s = static_cast<float>(frame.samples[i]) * kInv32768;
    out_squares += s * s;
  }
  // Measured after the limiter but before the gate, so the gate's own attenuation cannot hold it
  // closed.
  frame.level_db =
      20.0f *
      std::log10(std::sqrt(out_squares / static_cast<float>(audio::kFrameSamples)) + 1e-10f);

  const auto [open, target] = decide_gate(input_level_db, frame.level_db, gate_threshold_db);
  frame.gate_open = open;
  // The gate gain glides sample by sample from where the last frame left it, quickly when opening
  // and slowly when closing, which avoids clicks.
  const float rate = target > gate_gain_ ? kGateAttackPerSample : kGateReleasePerSample;
  for (auto& sample : frame.samples) {
    gate_gain_ += (target - gate_gain_) * rate;
    sample = audio::to_int16_toward_zero(static_cast<float>(sample) * gate_gain_);
  }
  return frame;
}

void GainChain::apply_automatic_gain(std::span<float, audio::kFrameSamples> x, float mean_square,
                                     float level_db) {
  if (speech_run_ < kSpeechRunFrames) {
    const float noise = std::max(level_db, kNoiseLevelFloorDb);
    // The floor falls 25 times faster than it rises, so a short pause pulls it down while the
    // first two frames of speech barely lift it.
    const float rate = noise_floor_db_ > noise ? kNoiseFallRate : kNoiseRiseRate;
    noise_floor_db_ += (noise - noise_floor_db_) * rate;
  } else {
    const float rate = voiced_frames_ < kSpeechEarlyFrames ? kSpeechRateEarly : kSpeechRateLate;
    speech_level_ += (mean_square - speech_level_) * rate;
    ++voiced_frames_;
    // The shared cell is written only from the 200th voiced frame on, once the fast early
    // averaging is over.
    if (voiced_frames_ >= kSpeechEarlyFrames) learned_.store(speech_level_);
  }

  float desired = -db_of_mean_square(speech_level_) + kTargetDbfs;
  if (desired > 0.0f) {
    // Never lift the noise floor above the speech threshold.
    const float headroom = std::max(kSpeechThresholdDb - noise_floor_db_, 0.0f);
    // With speech at -40 dB and a noise floor of -60 dB, the target asks for +14 dB but the
    // headroom allows only 10, so 10 is used.
    desired = std::min({desired, kMaxGainDb, headroom});
  } else {
    desired = std::max(desired, kMinGainDb);
  }

  const float step = voiced_frames_ < kGainStepEarlyFrames ? kGainStepEarlyDb : kGainStepLateDb;
  const float old_db = automatic_gain_db_;
  automatic_gain_db_ = old_db + std::clamp(desired - old_db, -step, step);

  const float g0 = std::pow(10.0f, old_db / 20.0f);
  const float g1 = std::pow(10.0f, automatic_gain_db_ / 20.0f);
  for (std::size_t k = 0; k < audio::kFrameSamples; ++k) {
    // The ramp reaches g1 exactly on the last sample, where the next frame's ramp begins, so the
    // gain has no jump between frames.
    x[k] *= static_cast<float>(k + 1) * (g1 - g0) / static_cast<float>(audio::kFrameSamples) + g0;
  }
}

void GainChain::apply_user_gain(std::span<float, audio::kFrameSamples> x, float input_gain) {
  // The first frame starts at the requested gain itself, so there is no fade-in from an initial
  // value.
  float g = user_gain_started_ ? smoothed_user_gain_ : input_gain;
  for (float& v : x) {
    g += (input_gain - g) * kUserGainPerSample;
    v *= g;
  }
  smoothed_user_gain_ = g;
  user_gain_started_ = true;
}

// Works in two passes: the first follows the peak envelope and derives a gain for each block, the
// second applies these gains as ramps. The extra last entry stays at 1, so the look-ahead ends
// with the frame; a loud first block of the next frame lowers the starting gain at once instead.
void GainChain::apply_limiter(std::span<float, audio::kFrameSamples> x) {
  std::array<float, kLimiterBlocks + 1> block_gain;
  block_gain.fill(1.0f);
  float envelope = limiter_envelope_;
  for (std::size_t j = 0; j < kLimiterBlocks; ++j) {
    float peak = 0.0f;
    for (std::size_t w = 0; w < kLimiterBlockSamples; ++w) {
      const float magnitude = std::fabs(x[j * kLimiterBlockSamples + w]);
      if (magnitude > peak) peak = magnitude;  // NaN samples never win
    }
    const float decayed = envelope * kLimiterDecayPerBlock;
    envelope = decayed >= peak ? decayed : peak;  // a NaN envelope takes the peak
    // An envelope of 1.588 gives a gain of 0.5, which brings the peak down to the ceiling.
    if (envelope > kLimiterCeiling) block_gain[j] = kLimiterCeiling / envelope;
  }
  limiter_envelope_ = envelope;

  // Ramp within each block towards the smaller of its own and the next block's gain, so a loud
  // block is already attenuated when it starts.
  float t = std::min(limiter_gain_, block_gain[0]);
  for (std::size_t j = 0; j < kLimiterBlocks; ++j) {
    const float v = std::min(block_gain[j], block_gain[j + 1]);
    for (std::size_t w = 1; w <= kLimiterBlockSamples; ++w) {
      x[j * kLimiterBlockSamples + w - 1] *=
          static_cast<float>(w) * (v - t) / static_cast<float>(kLimiterBlockSamples) + t;
    }
    t = v;
  }
  limiter_gain_ = t;
}

// Returns the open flag and the gain to glide towards. The automatic gate judges the input level,
// before any gain; a fixed threshold is compared with the level after gain and limiting.
std::pair<bool, float> GainChain::decide_gate(float input_level_db, float output_level_db,
                                              float threshold_db) {
  if (threshold_db >= kGateAutomatic) {
    // A frame at -53 dB keeps the gate going if the previous frame passed, but does not open it
    // otherwise. The flag records this test and not the hold, so during a hold the level must
    // reach -50 again.
    const float threshold = automatic_gate_open_ ? kAutoGateStayOpenDb : kAutoGateOpenDb;
    const bool now = input_level_db >= threshold;
    automatic_gate_open_ = now;
    automatic_gate_run_ = now ? automatic_gate_run_ + 1 : 0;
    if (now) {
      // Three passing frames in a row earn the long hold and a brief noise only the short one;
      // taking the maximum keeps a longer hold still running.
      const std::uint32_t hold =
          automatic_gate_run_ >= kSpeechRunFrames ? kGateHoldFrames : kGateShortHoldFrames;
      gate_hold_frames_ = std::max(gate_hold_frames_, hold);
      return {true, 1.0f};
    }
    // Tested before the decrement, so a hold of 5 keeps the gate open for four quiet frames and
    // the fifth closes it.
    const bool open = gate_hold_frames_ > 1;
    gate_hold_frames_ = gate_hold_frames_ > 0 ? gate_hold_frames_ - 1 : 0;
    return {open, open ? 1.0f : kAutoGateClosedGain};
  }
  if (threshold_db <= kGateOffDb || output_level_db >= threshold_db) {
    gate_hold_frames_ = kGateHoldFrames;
    return {true, 1.0f};
  }
  const bool open = gate_hold_frames_ > 1;
  gate_hold_frames_ = gate_hold_frames_ > 0 ? gate_hold_frames_ - 1 : 0;
  // A closed fixed gate fades to full silence, unlike the automatic one, which leaves the sound
  // about 15 dB down.
  return {open, open ? 1.0f : 0.0f};
}

}  // namespace morvo::native_mic
