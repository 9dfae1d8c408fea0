#pragma once

// The machine's output mix without one process tree's sound, on a PulseAudio server (PipeWire's
// PulseAudio server speaks the same protocol). It follows the server's sink inputs: every one
// whose process is not the excluded process or one of its descendants is recorded through its
// own monitor stream (pa_stream_set_monitor_stream, so nothing else that plays on the same sink
// leaks in) at 48 kHz s16 stereo. Streams that start during a capture are picked up, ended ones
// dropped. Every 10 ms the capture thread mixes what the streams delivered into one packet,
// saturating at full scale; with nothing to mix the packet is silent.
//
// Threads: the connection's event thread (a threaded main loop) follows the sink inputs and
// writes each stream's samples into a slot of its own, a lock-free single-writer single-reader
// ring; the capture thread (the one that calls the LoopbackCapture methods) reads the slots and
// mixes. A slot goes Free -> Active (event thread, after resetting it) -> Closing (event
// thread, when its stream ends) -> Free (capture thread, once it no longer reads it).

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/loopback_capture.h"

namespace morvo::platform::audio::pulse {

class PulseLoopback final : public LoopbackCapture {
 public:
  // Streams followed at once; more are left out until one ends.
  static constexpr std::size_t kMaxStreams = 32;
  static constexpr std::size_t kPacketFrames = 480;  // 10 ms
  // A stream joins the mix once this much of it waits (covers the jitter of its deliveries).
  static constexpr std::size_t kPrimeFrames = 720;
  // A stream further behind than this (clock drift, a stall) is cut back to kPrimeFrames.
  static constexpr std::size_t kMaxBacklogFrames = 4800;
  static constexpr std::size_t kRingFrames = 9600;  // 200 ms per stream

  PulseLoopback(std::string client_name, int excluded_pid);
  ~PulseLoopback() override;
  PulseLoopback(const PulseLoopback&) = delete;
  PulseLoopback& operator=(const PulseLoopback&) = delete;

  bool wait_activated(std::chrono::milliseconds timeout) override;
  LoopbackStatus start() override;
  void wait_packet(std::chrono::milliseconds timeout) override;
  LoopbackStatus next_packet(LoopbackPacket& packet) override;
  LoopbackStatus release_packet(std::size_t frames) override;
  void stop() override;

 private:
  enum SlotState : int { kFree, kActive, kClosing };
  struct Slot {
    std::atomic<int> state{kFree};
    std::unique_ptr<std::int16_t[]> samples;  // kRingFrames * 2
    std::atomic<std::size_t> written{0};      // samples ever written; event thread
    std::atomic<std::size_t> read{0};         // samples ever read; capture thread
    bool primed = false;                      // capture thread only
  };
  // A sink input being recorded; event thread only (under the loop lock).
  struct Follow {
    PulseLoopback* owner = nullptr;
    std::uint32_t input = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    pa_stream* stream = nullptr;
    std::size_t slot = 0;
  };
  using Clock = std::chrono::steady_clock;

  // Event thread (loop lock held).
  static void on_context_state(pa_context* context, void* self);
  static void on_subscribe(pa_context* context, pa_subscription_event_type_t type,
                           std::uint32_t index, void* self);
  static void on_client_info(pa_context* context, const pa_client_info* info, int eol, void* self);
  static void on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* self);
  static void on_sink_input_info(pa_context* context, const pa_sink_input_info* info, int eol,
                                 void* self);
  static void on_initial_inputs_done(pa_context* context, const pa_sink_input_info* info, int eol,
                                     void* self);
  static void on_stream_state(pa_stream* stream, void* follow);
  static void on_stream_read(pa_stream* stream, std::size_t nbytes, void* follow);
  void consider(const pa_sink_input_info& info);
  void open_follow(std::uint32_t input, std::uint32_t sink, const std::string& monitor);
  void drop_follow(std::uint32_t input);
  void drop_all_follows();
  void write_slot(Slot& slot, const std::int16_t* samples, std::size_t count);
  void fail(bool during_activation);

  // Capture thread.
  bool mix_once();

  const std::string client_name_;
  const int excluded_pid_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  bool loop_started_ = false;

  // Event thread only.
  std::map<std::uint32_t, std::unique_ptr<Follow>> follows_;
  std::map<std::uint32_t, int> client_pids_;
  std::map<std::uint32_t, std::string> sink_monitors_;
  bool stopped_ = false;

  std::array<Slot, kMaxStreams> slots_;

  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  bool activated_ = false;  // guarded by state_mutex_
  bool failed_ = false;     // guarded by state_mutex_
  LoopbackError failure_;   // guarded by state_mutex_

  // Capture thread only.
  Clock::time_point next_tick_{};
  std::array<std::int32_t, kPacketFrames * 2> mix_sum_{};
  std::array<std::int16_t, kPacketFrames * 2> mix_out_{};
};

}  // namespace morvo::platform::audio::pulse
