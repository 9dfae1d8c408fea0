#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "audio/audio_constants.h"
#include "audio/shared_cells.h"

namespace morvo::native_mic {

// One processed microphone frame: samples, level in dBFS after the limiter and before the gate,
// and whether the gate was open.
struct GainFrame {
  std::array<std::int16_t, audio::kFrameSamples> samples{};
  float level_db = 0.0f;
  bool gate_open = false;
};

// Gate threshold values: at or below kGateOffDb there is no gate, at or above kGateAutomatic the
// gate follows the speech detector, anything between is a manual threshold in dBFS.
inline constexpr float kGateOffDb = -100.0f;
inline constexpr float kGateAutomatic = 1.0f;

// The process-wide speech level that a finished call's automatic gain settled on (mean square,
// full scale 1.0; 0 until a call has counted 200 voiced frames). A new GainChain starts from it.
audio::SharedF32 process_learned_speech_level();

// The last stage of a call's microphone frames, per 10 ms frame at 48 kHz: speech detection,
// noise-floor and speech-level tracking, automatic gain towards -26 dBFS, smoothed user gain,
// a look-ahead peak limiter with a 0.794 ceiling, level measurement and the noise gate
// (manual threshold or automatic). All arithmetic is in 32-bit floats; nothing allocates.
// Used only by the microphone thread.
class GainChain {
 public:
  // Starts from the learned speech level held in `learned`, which process() also updates once
  // 200 voiced frames have been counted.
  explicit GainChain(audio::SharedF32 learned = process_learned_speech_level());

  // input_gain: linear factor (the call's input gain cell); gate_threshold_db: see kGateOffDb.
  GainFrame process(std::span<const std::int16_t, audio::kFrameSamples> samples, float input_gain,
                    float gate_threshold_db);

  float automatic_gain_db() const { return automatic_gain_db_; }
  float noise_floor_db() const { return noise_floor_db_; }
  float gate_gain() const { return gate_gain_; }

 private:
  void apply_automatic_gain(std::span<float, audio::kFrameSamples> x, float mean_square,
                            float level_db);
  void apply_user_gain(std::span<float, audio::kFrameSamples> x, float input_gain);
  void apply_limiter(std::span<float, audio::kFrameSamples> x);
  // Returns {open, target gate gain}.
  std::pair<bool, float> decide_gate(float input_level_db, float output_level_db,
                                     float threshold_db);

  audio::SharedF32 learned_;
  bool user_gain_started_ = false;
  float smoothed_user_gain_ = 1.0f;
  float speech_level_;
  std::uint32_t voiced_frames_ = 0;
  float noise_floor_db_ = -90.0f;
  float automatic_gain_db_;
  float gate_gain_ = 0.0f;
  std::uint32_t gate_hold_frames_ = 0;
  std::uint32_t automatic_gate_run_ = 0;
  bool automatic_gate_open_ = false;
  float limiter_envelope_ = 0.0f;
  float limiter_gain_ = 1.0f;
  std::uint32_t speech_run_ = 0;
};

}  // namespace morvo::native_mic
