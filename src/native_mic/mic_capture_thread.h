#pragma once

// The call's microphone thread: the device loop (capture_loop.h) feeding each frame through the
// MicProcessor and the gain chain to the call's sender task (FrameSink), with "device" and
// "suppression" events, mute handling, frame timing and the DeepFilterNet 3 downgrade when the
// machine cannot keep up.
//
// The thread is started by the call's microphone command, which owns it and joins it when the
// call stops; it ends on the call's stop flag, when the sender task has gone (its frame
// channel's receiver), or when its first open fails. It never waits on the async runtime: frames,
// events and counters leave through the unbounded frame channel, the event sink and atomics.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/event_sink.h"
#include "audio/shared_cells.h"
#include "native_mic/capture_loop.h"
#include "native_mic/echo_path.h"
#include "native_mic/frame_sink.h"
#include "native_mic/mic_processor.h"
#include "native_mic/start_reply.h"

namespace morvo::native_mic {

// Where the microphone thread writes its counters. The atomics belong to the call's statistics
// record, which `owner` keeps alive for as long as the thread holds this.
struct MicThreadCounters {
  std::shared_ptr<const void> owner;
  std::atomic<std::uint32_t>* longest_processing_us = nullptr;  // atomic maximum
  std::atomic<std::uint32_t>* slow_frames = nullptr;
  std::atomic<std::int32_t>* agc_gain_centi_db = nullptr;  // plain store
  std::atomic<std::uint32_t>* frames = nullptr;
  std::atomic<std::uint32_t>* gate_open_frames = nullptr;
};

struct MicThreadArgs {
  StartReplySender start_reply;
  EchoPath echo;
  audio::SharedEventSink device_events;
  audio::DeviceSlot capture_device;
  audio::StopFlag stop;
  std::shared_ptr<std::atomic<bool>> muted;   // true: nothing of the microphone is sent
  std::function<bool()> frame_receiver_gone;  // whether the sender task's receiver has gone
  audio::SharedF32 input_gain;                // linear
  audio::SharedF32 gate_db;
  MicThreadCounters counters;
  audio::SharedEventSink suppression_events;
  FrameSink frames;
};

// What the thread runs on besides its arguments; must outlive the thread.
struct MicThreadEnvironment {
  platform::audio::AudioHost& host;
  audio::Clock& clock;
  audio::AudioDelays delays;
  MicProcessorParts parts;
};

// 50 slow frames within a window of at most 500 frames (5 s) mean the machine cannot keep up.
class SlowFrameWindow {
 public:
  static constexpr std::uint32_t kWindowFrames = 500;
  static constexpr std::uint32_t kSlowFramesToDowngrade = 50;

  // Counts one frame; true when this frame closed a window with too many slow frames.
  bool record(bool slow) {
    ++frames_;
    if (slow) ++slow_;
    if (frames_ < kWindowFrames && slow_ < kSlowFramesToDowngrade) return false;
    const bool too_slow = slow_ >= kSlowFramesToDowngrade;
    frames_ = 0;
    slow_ = 0;
    return too_slow;
  }

 private:
  std::uint32_t frames_ = 0;
  std::uint32_t slow_ = 0;
};

// The thread body.
void mic_capture_thread(MicThreadArgs args, MicThreadEnvironment environment);

}  // namespace morvo::native_mic
