/*
 * Turns captured float frames into echo-cancelled, noise-suppressed 16-bit frames. With echo
 * cancellation on, the queued far-end blocks are given to the shared module first, then the
 * microphone frame, so that the module knows what was played before it looks for the echo. Levels
 * of both sides collect in the shared statistics, from which a detector decides whether to fade
 * over to a second module that cancels nothing. The suppressor comes last. Muted frames and
 * capture gaps take the same far-end and canceller steps with their output dropped, which keeps
 * the two streams paired.
 */
#include "native_mic/mic_processor.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <mutex>
#include <utility>

#include "audio/saturate.h"
#include "platform/denoise/deep_filter.h"

namespace morvo::native_mic {

namespace {

constexpr float kFullScale = 32768.0f;
constexpr float kLevelFloorDb = -60.0f;
constexpr float kActiveFarDb = -45.0f;
// The vote looks for far activity in the oldest 40 of these 65 levels, which leaves 25 later
// blocks (250 ms) for an echo to show up in the near levels.
constexpr std::size_t kDetectorLevels = 65;  // levels both lists need before a vote
constexpr std::size_t kVoteWindow = 40;
constexpr std::size_t kMinActiveInWindow = 16;
constexpr std::uint32_t kVoteEvery = 10;
constexpr std::uint32_t kLeaveCheckEvery = 100;
constexpr std::size_t kVotesToEnter = 3;
constexpr float kLeaveCorrelation = 0.5f;
constexpr std::size_t kCorrelationLags = 25;
constexpr std::size_t kCorrelationSpan = 300;

float level_from_mean_square(float mean_square) {
  // The small addend keeps the logarithm finite for pure silence, which comes to -120 dB and is
  // then raised to the floor. A mean square of 0.25 gives about -6 dB.
  const float db = 10.0f * std::log10(mean_square + 1e-12f);
  return db > kLevelFloorDb ? db : kLevelFloorDb;  // a NaN gives the floor
}

// The module's error, absent when there was no module (no status).
std::optional<platform::apm::Error> error_of(const std::optional<platform::apm::Status>& status) {
  if (!status || status->ok()) return std::nullopt;
  return status->error();
}

// A frame of floats (full scale 1.0) as 16-bit samples; a short frame is padded with silence.
ProcessedFrame to_int16_frame(std::span<const float> frame) {
  ProcessedFrame a{};
  const std::size_t n = std::min(frame.size(), audio::kFrameSamples);
  // Saturation matters at the top: 1.0 scales to 32768 and is held at 32767, while 0.5 becomes
  // 16384.
  for (std::size_t i = 0; i < n; ++i)
    a[i] = audio::saturate_toward_zero<std::int16_t>(frame[i] * kFullScale);
  return a;
}

}  // namespace

void print_diagnostic(const DiagnosticLines& diagnostics, const std::string& line) {
  if (diagnostics) {
    diagnostics(line);
  } else {
    std::cerr << line << '\n';
  }
}

float block_level_db(std::span<const std::int16_t> samples) {
  if (samples.empty()) return kLevelFloorDb;
  float sum = 0.0f;
  for (std::int16_t s : samples) {
    const float x = static_cast<float>(s) / kFullScale;
    sum += x * x;
  }
  return level_from_mean_square(sum / static_cast<float>(samples.size()));
}

float float_level_db(std::span<const float> samples) {
  if (samples.empty()) return kLevelFloorDb;
  float sum = 0.0f;
  for (float x : samples) sum += x * x;
  return level_from_mean_square(sum / static_cast<float>(samples.size()));
}

float echo_correlation(std::span<const float> far, std::span<const float> near) {
  float best = std::numeric_limits<float>::lowest();
  // Too little far history returns the lowest float, which no threshold test can take for an echo.
  if (far.size() < kCorrelationSpan + kCorrelationLags) return best;
  float mean_near = 0.0f;
  for (float v : near) mean_near += v;
  if (!near.empty()) mean_near /= static_cast<float>(near.size());
  const std::size_t m = std::min(near.size(), kCorrelationSpan);
  for (std::size_t lag = 0; lag <= kCorrelationLags; ++lag) {
    // A larger lag reads older far levels: with 325 of them, lag 0 pairs near[0] with far[25], and
    // lag 25 pairs it with far[0].
    const auto f = far.subspan(kCorrelationLags - lag, kCorrelationSpan);
    float mean_far = 0.0f;
    for (float v : f) mean_far += v;
    mean_far /= static_cast<float>(kCorrelationSpan);
    float cov = 0.0f;
    float var_far = 0.0f;
    float var_near = 0.0f;
    for (std::size_t k = 0; k < m; ++k) {
      const float a = f[k] - mean_far;
      const float b = near[k] - mean_near;
      cov += a * b;
      var_far += a * a;
      var_near += b * b;
    }
    // The lower bound on the divisor avoids a division by zero when either side is constant.
    float r = cov / std::max(std::sqrt(var_far * var_near), 1e-6f);
    // Near levels that vary by less than 2 dB say nothing about an echo.
    if (var_near / static_cast<float>(kCorrelationSpan) < 4.0f) r = 0.0f;
    if (r > best) best = r;
  }
  return best;
}

nlohmann::json suppression_event() { return {{"type", "suppression"}, {"lighter", true}}; }

MicProcessor::MicProcessor(EchoPath echo, MicProcessorParts parts)
    : echo_(std::move(echo)), diagnostics_(std::move(parts.diagnostics)) {
  // A failed load is only reported: deep_filter_ stays null and suppress() takes the RNNoise path
  // instead.
  if (echo_.mode == SuppressionMode::kEnhanced && parts.deep_filter) {
    auto loaded = parts.deep_filter();
    if (loaded.ok()) {
      deep_filter_ = loaded.take();
    } else {
      print_diagnostic(diagnostics_, std::string(platform::denoise::kModelLoadFailedPrefix) +
                                         loaded.error().text);
    }
  }
  // Without this module process() skips both the detector and the crossfade. It exists only with
  // echo cancellation on, so the code that depends on it can count on the far-end statistics being
  // fed.
  if (echo_.echo && echo_.mode != SuppressionMode::kStandard && parts.modules) {
    second_module_ = make_audio_processor(parts.modules,
                                          platform::apm::Config{.echo_cancellation = false,
                                                                .gain_control = false,
                                                                .high_pass_filter = true,
                                                                .noise_suppression = false},
                                          {});
  }
  // Only the modes that may run RNNoise build it: an instance holds megabytes of memory, which
  // the other modes would carry through every call for nothing. Enhanced falls back to it.
  const bool may_run_rnnoise =
      echo_.mode == SuppressionMode::kRnnoise || echo_.mode == SuppressionMode::kEnhanced;
  if (may_run_rnnoise && parts.rnnoise) {
    auto made = parts.rnnoise();
    if (made.ok()) {
      rnnoise_ = made.take();
    } else {
      print_diagnostic(diagnostics_, std::string(kRnnoiseUnavailablePrefix) + made.error().text);
    }
  }
}

void MicProcessor::report_first_failure(const char* what,
                                        const std::optional<platform::apm::Error>& error) {
  // Once per processor: a module that refuses one frame usually refuses them all, and the
  // counters carry the rest.
  if (failure_reported_) return;
  failure_reported_ = true;
  std::string line = std::string(kProcessingFailedPrefix) + what;
  if (error) line += " (" + platform::apm::describe(*error) + ")";
  print_diagnostic(diagnostics_, line);
}

std::unique_ptr<platform::apm::AudioProcessor> make_audio_processor(
    const platform::apm::AudioProcessorFactory& factory, const platform::apm::Config& config,
    const DiagnosticLines& diagnostics) {
  if (!factory) return nullptr;
  auto made = factory(config);
  if (!made.ok()) {
    print_diagnostic(diagnostics, platform::apm::describe(made.error()));
    return nullptr;
  }
  return made.take();
}

void MicProcessor::far_end_step() {
  // The lock is held until the ring has less than one block left; that remainder waits for a later
  // frame.
  std::lock_guard consumer_lock(echo_.reverse_consumer->mutex);
  auto& consumer = echo_.reverse_consumer->value;
  while (consumer.available() >= audio::kFrameSamples) far_end_block(consumer);
}

// The caller holds the reverse consumer's lock. The statistics and module locks are taken one
// after the other in scopes of their own, never both at once.
void MicProcessor::far_end_block(audio::Int16Ring::Consumer& consumer) {
  std::array<std::int16_t, audio::kFrameSamples> block{};
  const auto chunk = consumer.read_chunk(audio::kFrameSamples);
  // The samples are copied out before the commit gives the chunk back to the ring.
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i) block[i] = chunk[i];
  consumer.commit(chunk);
  {
    std::lock_guard stats_lock(echo_.stats->mutex);
    echo_.stats->value.far_levels.push_back(block_level_db(block));
  }
  std::optional<platform::apm::Status> status;
  {
    std::lock_guard module_lock(echo_.module->mutex);
    // A missing module leaves `status` empty, which counts as a failure just as a refused block
    // does.
    if (echo_.module->value) status = echo_.module->value->process_render(block);
  }
  if (!status || !status->ok()) {
    failures_.module_calls.fetch_add(1, std::memory_order_relaxed);
    report_first_failure("the far-end signal was refused", error_of(status));
  }
}

// Takes the frame as captured, before cancellation, because the question is whether the microphone
// itself hears the far end. The decision lives in the shared statistics and is copied to `bypass`
// while the lock is still held.
void MicProcessor::run_bypass_detector(std::span<const float> frame, bool& bypass) {
  std::lock_guard lock(echo_.stats->mutex);
  EchoStats& stats = echo_.stats->value;
  stats.near_levels.push_back(float_level_db(frame));
  stats.frame_counter += 1;
  const auto& far = stats.far_levels;
  const auto& near = stats.near_levels;

  // Entering: the far end plays but nothing of it (nor anything else) reaches the microphone.
  if (stats.frame_counter % kVoteEvery == 0 && !stats.echo_bypass &&
      far.size() >= kDetectorLevels && near.size() >= kDetectorLevels) {
    std::array<float, kVoteWindow> window{};
    std::size_t count = 0;
    const std::size_t first = far.size() - kDetectorLevels;
    for (std::size_t i = first; i < first + kVoteWindow; ++i) {
      if (far[i] > kActiveFarDb) window[count++] = far[i];
    }
    if (count >= kMinActiveInWindow) {
      std::sort(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(count));
      // The 90th percentile stands for the loud far level without resting on a single peak: 40
      // active levels give index 36, 16 give index 14, so the index stays inside the filled part.
      const float p90 = window[count * 9 / 10];
      float near_peak = std::numeric_limits<float>::lowest();
      for (std::size_t i = near.size() - kDetectorLevels; i < near.size(); ++i)
        near_peak = std::max(near_peak, near[i]);
      // Near levels never go below -60 dB, so the first test decides only for a loud far end: at
      // -5 dB the near peak must be under -50. At -20 dB it would need -65, and the fixed -55
      // limit decides.
      stats.votes.push_back(near_peak < p90 - 45.0f || near_peak < -55.0f);
      std::size_t yes = 0;
      for (std::size_t i = 0; i < stats.votes.size(); ++i) yes += stats.votes[i] ? 1 : 0;
      if (yes >= kVotesToEnter) stats.echo_bypass = true;
    }
  }

  // Leaving: the near levels follow the far levels again.
  if (stats.echo_bypass && stats.frame_counter % kLeaveCheckEvery == 0 &&
      near.size() >= EchoStats::kNearLevels && far.size() >= EchoStats::kFarLevels) {
    std::size_t active = 0;
    for (std::size_t i = 0; i < far.size(); ++i) active += far[i] > kActiveFarDb ? 1 : 0;
    // At least 30 percent of the far levels must be active, or there is too little playback to
    // judge by; of 325 levels that is 98.
    if (10 * active >= 3 * far.size()) {
      // The correlation takes contiguous spans, so the histories are copied into arrays on the
      // stack, which allocates nothing.
      std::array<float, EchoStats::kFarLevels> far_copy{};
      std::array<float, EchoStats::kNearLevels> near_copy{};
      for (std::size_t i = 0; i < far.size(); ++i) far_copy[i] = far[i];
      for (std::size_t i = 0; i < near.size(); ++i) near_copy[i] = near[i];
      if (echo_correlation(far_copy, near_copy) >= kLeaveCorrelation) {
        stats.echo_bypass = false;
        // Without this, old yes votes could bring the bypass back at the next vote; now three new
        // ones are needed.
        stats.votes.clear();
      }
    }
  }
  bypass = stats.echo_bypass;
}

void MicProcessor::apply_crossfade(ProcessedFrame& a, const ProcessedFrame& unprocessed,
                                   bool bypass) {
  const float target = bypass ? 1.0f : 0.0f;
  // Fully on the canceller's side there is nothing to mix, and the second module is not run at
  // all. The exact comparison works because the clamp below ends the fade on exactly 0.
  if (!bypass && crossfade_ == 0.0f) return;
  ProcessedFrame b = unprocessed;
  if (const auto status = second_module_->process_capture(b); !status.ok()) {
    failures_.module_calls.fetch_add(1, std::memory_order_relaxed);
    report_first_failure("the second module refused a frame", status.error());
  }
  // One 480th per sample takes a full fade across one frame. If rounding leaves a small remainder,
  // the next frame finishes it and the clamp holds the end value.
  const float step =
      target - crossfade_ >= 0.0f ? 1.0f / audio::kFrameSamples : -1.0f / audio::kFrameSamples;
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
    crossfade_ = std::min(std::max(crossfade_ + step, 0.0f), 1.0f);
    const float mixed =
        (1.0f - crossfade_) * static_cast<float>(a[i]) + crossfade_ * static_cast<float>(b[i]);
    a[i] = audio::saturate_toward_zero<std::int16_t>(mixed);
  }
}

void MicProcessor::suppress(ProcessedFrame& a) {
  const SuppressionMode mode = echo_.mode;
  if (mode != SuppressionMode::kRnnoise && mode != SuppressionMode::kEnhanced) return;
  std::array<float, audio::kFrameSamples> in{};
  std::array<float, audio::kFrameSamples> out{};
  if (mode == SuppressionMode::kEnhanced && deep_filter_) {
    // The suppressor interface takes the 16-bit scale and does the model's [-1, 1] itself.
    for (std::size_t i = 0; i < audio::kFrameSamples; ++i) in[i] = static_cast<float>(a[i]);
    if (!deep_filter_->process(in, out).ok()) {
      failures_.suppressor_frames.fetch_add(1, std::memory_order_relaxed);
      return;  // this frame goes out unsuppressed
    }
    for (std::size_t i = 0; i < audio::kFrameSamples; ++i)
      a[i] = audio::saturate_toward_zero<std::int16_t>(out[i]);
    return;
  }
  // The flag starts out true and is not touched while DeepFilterNet runs, so RNNoise's first frame
  // is silenced both at the start and after a downgrade. RNNoise still processes that frame, to
  // take it into its state, and its output is discarded.
  if (first_frame_mute_) {
    // RNNoise's first frame after a (re)start is unreliable: send silence instead.
    first_frame_mute_ = false;
    if (rnnoise_) {
      for (std::size_t i = 0; i < audio::kFrameSamples; ++i) in[i] = static_cast<float>(a[i]);
      if (!rnnoise_->process(in, out).ok())
        failures_.suppressor_frames.fetch_add(1, std::memory_order_relaxed);
    }
    a.fill(0);
    return;
  }
  if (!rnnoise_) return;
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i) in[i] = static_cast<float>(a[i]);
  // On a refusal `a` has not been written yet, so the frame goes out as the earlier stages left
  // it.
  if (!rnnoise_->process(in, out).ok()) {
    failures_.suppressor_frames.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i)
    a[i] = audio::saturate_toward_zero<std::int16_t>(out[i]);
}

// Works in place and lets the frame go on even when the module refuses it or is missing; the
// failure is counted and the first one reported.
void MicProcessor::cancel(ProcessedFrame& a) {
  std::optional<platform::apm::Status> status;
  {
    std::lock_guard lock(echo_.module->mutex);
    if (echo_.module->value) status = echo_.module->value->process_capture(a);
  }
  if (!status || !status->ok()) {
    failures_.module_calls.fetch_add(1, std::memory_order_relaxed);
    report_first_failure("the microphone frame was refused", error_of(status));
  }
}

ProcessedFrame MicProcessor::process(std::span<const float> frame) {
  captured_any_ = true;
  background_.observe(frame);
  ProcessedFrame a = to_int16_frame(frame);
  // Kept from before cancellation, because the second module must start from the microphone signal
  // and not from the canceller's output.
  const ProcessedFrame unprocessed = a;

  if (echo_.echo) far_end_step();

  // The standard mode needs this call even with echo cancellation off, since suppress() does
  // nothing for it and the noise suppression is the module's own.
  if (echo_.echo || echo_.mode == SuppressionMode::kStandard) cancel(a);

  if (second_module_) {
    bool bypass = false;
    run_bypass_detector(frame, bypass);
    apply_crossfade(a, unprocessed, bypass);
  }

  suppress(a);
  return a;
}

void MicProcessor::process_muted(std::span<const float> frame) {
  captured_any_ = true;
  // Observed even when muted or without echo cancellation, so that capture_gap() has a current
  // background level to imitate.
  background_.observe(frame);
  if (!echo_.echo) return;
  ProcessedFrame a = to_int16_frame(frame);
  far_end_step();
  cancel(a);
  if (second_module_) {
    bool bypass = false;
    // The decision is not used here; the call keeps the near levels advancing along with the far
    // levels. The crossfade stays where it was until the next unmuted frame.
    run_bypass_detector(frame, bypass);
  }
}

void MicProcessor::capture_gap() {
  if (!echo_.echo) return;
  std::lock_guard consumer_lock(echo_.reverse_consumer->mutex);
  auto& consumer = echo_.reverse_consumer->value;
  const std::size_t queued = consumer.available();
  // Less than one free block counts as having run full: with a capacity of 48000 samples, 47520
  // queued are still replayed and 47521 are dropped.
  if (!captured_any_ || queued + audio::kFrameSamples > consumer.capacity()) {
    consumer.skip(queued);
    return;
  }
  std::array<float, audio::kFrameSamples> heard{};
  while (consumer.available() >= audio::kFrameSamples) {
    // Called directly and not through far_end_step(), which would lock the consumer again and
    // drain the whole queue at once. Here each far-end block is followed by exactly one background
    // frame.
    far_end_block(consumer);
    ProcessedFrame a{};
    background_.fill(a);
    // Scaled back to floats before cancel() changes `a` in place, so the detector gets the level
    // the microphone would have heard.
    for (std::size_t i = 0; i < a.size(); ++i) heard[i] = static_cast<float>(a[i]) / kFullScale;
    cancel(a);
    if (second_module_) {
      bool bypass = false;
      run_bypass_detector(heard, bypass);
    }
  }
}

bool MicProcessor::drop_deep_filter() {
  // A second call returns false, so the caller announces the change to the lighter suppressor only
  // once.
  if (!deep_filter_) return false;
  deep_filter_.reset();
  first_frame_mute_ = true;
  return true;
}

}  // namespace morvo::native_mic
