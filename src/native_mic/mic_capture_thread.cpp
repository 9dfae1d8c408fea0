/*
 * Runs a call's microphone thread: the handler built here goes to the capture loop, which calls it
 * back for stream openings, device changes and frames. A frame passes through the MicProcessor,
 * then the GainChain, and the result is pushed to the sender, while timing and statistics go to
 * atomics. The handler keeps references to the thread's arguments and clock, so both have to
 * outlive it.
 */
#include "native_mic/mic_capture_thread.h"

#include <chrono>
#include <utility>

#include "audio/saturate.h"
#include "native_mic/device_lookup.h"
#include "native_mic/gain_chain.h"

namespace morvo::native_mic {

namespace {

class MicChainHandler final : public CaptureFrameHandler {
 public:
  MicChainHandler(MicThreadArgs& args, MicThreadEnvironment& environment)
      : args_(args),
        clock_(environment.clock),
        processor_(args.echo, std::move(environment.parts)) {}

  void device_changed(const std::string& previous, const std::string& name, bool lost) override {
    args_.device_events->send(device_event("input", previous, name, lost));
  }

  void stream_opened() override { processor_.capture_gap(); }

  // The result tells the capture loop whether to go on. A muted frame pushes nothing, so it has to
  // ask separately whether the receiver has gone.
  bool frame(std::span<const float, audio::kFrameSamples> samples) override {
    if (args_.muted->load(std::memory_order_relaxed)) {
      // A muted frame is neither sent, timed, counted nor reported; only the echo canceller
      // takes it, so that what it was fed of the far end stays in step with the microphone.
      processor_.process_muted(samples);
      return !args_.frame_receiver_gone();
    }

    const auto t0 = clock_.now();
    const float gain = args_.input_gain.load();
    const float gate = args_.gate_db.load();
    const ProcessedFrame processed = processor_.process(samples);
    const GainFrame result = chain_.process(processed, gain, gate);
    const auto elapsed_us =
        std::chrono::duration_cast<std::chrono::microseconds>(clock_.now() - t0).count();
    const auto us = audio::saturate_toward_zero<std::uint32_t>(static_cast<double>(elapsed_us));
    const bool slow = us >= static_cast<std::uint32_t>(audio::kSlowFrame.count());

    MicThreadCounters& c = args_.counters;
    if (c.longest_processing_us != nullptr) {
      // A failed exchange reloads `stored`, so the loop ends once this frame's time is written or
      // a value at least as large is already there.
      auto stored = c.longest_processing_us->load(std::memory_order_relaxed);
      while (us > stored && !c.longest_processing_us->compare_exchange_weak(
                                stored, us, std::memory_order_relaxed)) {
      }
    }
    if (slow && c.slow_frames != nullptr) c.slow_frames->fetch_add(1, std::memory_order_relaxed);

    // record() stands first because it has to count each unmuted frame. drop_deep_filter() then
    // runs only when a window closes as too slow, and its false keeps the event back when no
    // DeepFilterNet is left to drop.
    if (window_.record(slow) && processor_.drop_deep_filter()) {
      args_.suppression_events->send(suppression_event());
    }

    // Hundredths of a decibel, cut towards zero: -3.257 dB is stored as -325.
    if (c.agc_gain_centi_db != nullptr) {
      c.agc_gain_centi_db->store(
          audio::saturate_toward_zero<std::int32_t>(chain_.automatic_gain_db() * 100.0f),
          std::memory_order_relaxed);
    }
    if (c.frames != nullptr) c.frames->fetch_add(1, std::memory_order_relaxed);
    if (result.gate_open && c.gate_open_frames != nullptr)
      c.gate_open_frames->fetch_add(1, std::memory_order_relaxed);

    return args_.frames.push(result);
  }

 private:
  MicThreadArgs& args_;
  audio::Clock& clock_;
  MicProcessor processor_;
  GainChain chain_;
  SlowFrameWindow window_;
};

}  // namespace

void mic_capture_thread(MicThreadArgs args, MicThreadEnvironment environment) {
  // The handler refers to `args`; the later move takes only start_reply, which the handler does
  // not use.
  MicChainHandler handler(args, environment);
  CaptureLoopContext context{.host = environment.host,
                             .clock = environment.clock,
                             .delays = environment.delays,
                             .device = args.capture_device,
                             .stop = args.stop,
                             .diagnostics = {}};
  run_capture_loop(context, std::move(args.start_reply), handler);
}

}  // namespace morvo::native_mic
