#pragma once

// One PulseAudio connection with its own event thread (a threaded main loop). The host keeps one
// for listing devices; every stream gets its own, so its callbacks run on a thread of its own and
// stopping that thread is what guarantees that no callback runs after a stream is destroyed.

#include <pulse/pulseaudio.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/audio_host.h"

namespace morvo::platform::audio::pulse {

class PulseLoop {
 public:
  // Starts the event thread and connects; waits until the context is ready or has failed.
  [[nodiscard]] static Result<std::unique_ptr<PulseLoop>> connect(std::string_view client_name);
  ~PulseLoop();  // Never call from the event thread.

  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }

  // Locking of the event loop; callbacks run with it held. Not for use on the event thread.
  void lock() { pa_threaded_mainloop_lock(mainloop_); }
  void unlock() { pa_threaded_mainloop_unlock(mainloop_); }
  // Caller holds the lock: releases it until a callback signals.
  void wait() { pa_threaded_mainloop_wait(mainloop_); }
  void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

  // Caller holds the lock. Whether the connection is still usable.
  [[nodiscard]] bool good() const;
  // Caller holds the lock. Waits for `op` to finish (its callback must signal) or for the
  // connection to fail; false when it did not complete. Takes ownership of `op`; null is false.
  [[nodiscard]] bool finish(pa_operation* op);
  // Caller holds the lock. Display text of the connection's last error.
  [[nodiscard]] std::string error_text() const;

 private:
  PulseLoop() = default;
  static void on_context_state(pa_context* context, void* self);

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
};

// RAII hold of a loop's lock.
class LoopLock {
 public:
  explicit LoopLock(PulseLoop& loop) : loop_(loop) { loop_.lock(); }
  ~LoopLock() { loop_.unlock(); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  PulseLoop& loop_;
};

// What the server says of itself; a name it does not give is empty.
struct ServerInfo {
  std::string name;  // "pulseaudio", or PipeWire's "PulseAudio (on PipeWire ...)"
  std::string default_sink;
  std::string default_source;
};
// Caller holds the lock. Absent when the query did not complete.
[[nodiscard]] std::optional<ServerInfo> query_server_info(PulseLoop& loop);

// The layer's format for a PulseAudio sample format, and the PulseAudio format a stream of the
// layer's format is opened with (invalid when the server cannot carry it).
[[nodiscard]] SampleFormat to_layer_format(pa_sample_format_t format);
[[nodiscard]] pa_sample_format_t to_pulse_format(SampleFormat format);

}  // namespace morvo::platform::audio::pulse
