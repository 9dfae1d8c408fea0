#pragma once

// The first stage of every 10 ms microphone frame: conversion to 16 bits, echo cancellation
// against what the program plays (the echo path's reverse ring), the echo-bypass detector with
// its second module and one-frame crossfade, and the chosen noise suppressor (the processing
// module's own, RNNoise or DeepFilterNet 3).
//
// Threads: a MicProcessor belongs to one microphone thread. It shares only the echo path with the
// playback output thread; lock order inside process(): reverse-ring consumer (held through the
// far-end step and, per block, stats then module inside it), then the module, then the stats.
// Nothing here waits for anything but those short locks, and process() does not allocate.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "audio/audio_constants.h"
#include "native_mic/background_level.h"
#include "native_mic/capture_stream.h"
#include "native_mic/echo_path.h"
#include "platform/denoise/noise_suppressor.h"

namespace morvo::native_mic {

using ProcessedFrame = std::array<std::int16_t, audio::kFrameSamples>;

// Where a processor gets its own modules: the second processing module (no echo cancellation),
// RNNoise and DeepFilterNet 3. The real ones are in mic_processing_parts.h; tests pass fakes.
struct MicProcessorParts {
  platform::apm::AudioProcessorFactory modules;
  platform::denoise::SuppressorFactory rnnoise;
  platform::denoise::SuppressorFactory deep_filter;
  DiagnosticLines diagnostics;  // empty: standard error
};

// Calls into the modules that failed, per kind, since the processor was made. A failed call
// leaves the frame as the module left it; the counts let the statistics and tests see it.
struct MicProcessorFailures {
  std::atomic<std::uint32_t> module_calls{
      0};  // main or second module refused a frame / was missing
  std::atomic<std::uint32_t> suppressor_frames{0};  // RNNoise or DeepFilterNet refused a frame
};

inline constexpr std::string_view kRnnoiseUnavailablePrefix = "noise suppression unavailable: ";
inline constexpr std::string_view kProcessingFailedPrefix = "microphone processing failed: ";

class MicProcessor {
 public:
  MicProcessor(EchoPath echo, MicProcessorParts parts);
  MicProcessor(const MicProcessor&) = delete;
  MicProcessor& operator=(const MicProcessor&) = delete;

  // One frame of floats at 48 kHz, full scale 1.0, normally 480 long (a shorter one is padded
  // with silence, a longer one cut).
  ProcessedFrame process(std::span<const float> frame);

  // A frame captured while the user has the microphone off: with echo cancellation on it goes
  // through the far-end step, the canceller and the bypass detector's histories as process()
  // would take it, and its output is dropped; the second module and the suppressors do not see
  // it. The canceller thereby takes one far-end block per captured frame through a mute, so its
  // echo delay and filter still fit when the user speaks again. With echo cancellation off it
  // does nothing.
  void process_muted(std::span<const float> frame);

  // A capture stream (re)opened: nothing was captured since the previous stream's last frame.
  // The far end queued meanwhile goes to the canceller block by block against microphone frames
  // of noise at the background's level, as if the microphone had heard only its background, so
  // that the two streams stay in step and the canceller's echo delay and filter still fit when
  // frames come again. Dropped unseen, it would
  // leave the canceller without the far end of the echo that follows; fed without frames, it would
  // stand for frames that never come and push every later echo that far back. Before the first
  // frame of all, or when the ring ran full meanwhile (and lost blocks), the queue is stale and is
  // dropped instead.
  void capture_gap();

  // Gives up DeepFilterNet 3 for RNNoise (whose first frame is then silenced). True only when a
  // DeepFilterNet suppressor was there.
  bool drop_deep_filter();

  bool has_deep_filter() const { return deep_filter_ != nullptr; }
  bool has_second_module() const { return second_module_ != nullptr; }
  float crossfade() const { return crossfade_; }
  const MicProcessorFailures& failures() const { return failures_; }

 private:
  void far_end_step();
  // Takes one 480-sample block off the reverse ring into the statistics and the canceller.
  void far_end_block(audio::Int16Ring::Consumer& consumer);
  // The canceller's capture call on `a` in place (echo on, or the standard mode).
  void cancel(ProcessedFrame& a);
  void run_bypass_detector(std::span<const float> frame, bool& bypass);
  void apply_crossfade(ProcessedFrame& a, const ProcessedFrame& unprocessed, bool bypass);
  void suppress(ProcessedFrame& a);
  // `error`: the module's own report, absent when there was no module to ask.
  void report_first_failure(const char* what, const std::optional<platform::apm::Error>& error);

  std::unique_ptr<platform::apm::AudioProcessor> second_module_;
  std::unique_ptr<platform::denoise::NoiseSuppressor> deep_filter_;
  EchoPath echo_;
  std::unique_ptr<platform::denoise::NoiseSuppressor> rnnoise_;  // null when it could not be made
  float crossfade_ = 0.0f;
  bool first_frame_mute_ = true;
  bool captured_any_ = false;   // a frame went through process() or process_muted()
  BackgroundLevel background_;  // of the frames captured, for those a capture gap never brought
  DiagnosticLines diagnostics_;
  bool failure_reported_ = false;
  MicProcessorFailures failures_;
};

// Level of 16-bit samples in dBFS, floor -60.
float block_level_db(std::span<const std::int16_t> samples);
// Level of float samples (full scale 1.0) in dBFS, floor -60; -60 for no samples.
float float_level_db(std::span<const float> samples);

// Best correlation between far levels (325, oldest first) and near levels (300) over echo delays
// of 0 to 25 blocks; 0 for a lag whose near levels barely move.
float echo_correlation(std::span<const float> far, std::span<const float> near);

// {"type": "suppression", "lighter": true}
nlohmann::json suppression_event();

// Prints `line` through `diagnostics`, or on standard error when it is empty.
void print_diagnostic(const DiagnosticLines& diagnostics, const std::string& line);

// A module from `factory` (empty without a factory); one that cannot be made prints
// "audio processing: ..." through `diagnostics` and comes back empty.
std::unique_ptr<platform::apm::AudioProcessor> make_audio_processor(
    const platform::apm::AudioProcessorFactory& factory, const platform::apm::Config& config,
    const DiagnosticLines& diagnostics);

}  // namespace morvo::native_mic
