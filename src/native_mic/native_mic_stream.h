#pragma once

// The stand-alone microphone stream (the microphone test outside a call): one capture thread at
// a time that opens the chosen device like the call's microphone thread does, runs every frame
// through a MicProcessor with the chosen noise suppression and no echo cancellation, and sends
// the 480 processed samples of each frame as one 960-byte little-endian message.
//
// Threads: start() and stop() are called from the shell's main thread (also concurrently from
// elsewhere: the state's mutex orders them). The capture thread shares only its stop flag and
// the frame outlet with the rest of the program.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "native_mic/capture_loop.h"
#include "native_mic/mic_processor.h"
#include "native_mic/start_reply.h"

namespace morvo::native_mic {

// Where the stream's frames go (the front end's onFrame channel). send() never waits; false
// when the receiver is gone, which ends the thread.
class FrameOutlet {
 public:
  virtual ~FrameOutlet() = default;
  virtual bool send(std::vector<std::uint8_t> message) = 0;
};

// 480 samples as 960 bytes, little-endian.
std::vector<std::uint8_t> frame_message(std::span<const std::int16_t> samples);

struct NativeMicEnvironment {
  platform::audio::AudioHost& host;
  audio::Clock& clock = audio::steady_clock();
  audio::AudioDelays delays{};
  std::function<MicProcessorParts()> parts;  // fresh parts per stream
  // How long stop() waits for a thread to end before it lets it go (a device that hangs).
  std::chrono::milliseconds stop_wait{2000};
};

// The managed state `mic`: at most one running stream.
class NativeMicState {
 public:
  explicit NativeMicState(NativeMicEnvironment environment);
  ~NativeMicState();
  NativeMicState(const NativeMicState&) = delete;
  NativeMicState& operator=(const NativeMicState&) = delete;

  // Stops any running stream, starts a new one and waits (delays.start_reply_wait) for its
  // device: [name, rate] on success, else the error text. `owner` names who started it, so
  // that only its own stop ends it.
  StartResult start(std::shared_ptr<FrameOutlet> frames, std::optional<std::string> device,
                    std::optional<std::string> suppression, std::string owner = {});

  // Stops the running stream, if any, and waits for its thread at most stop_wait; a thread
  // that has not ended by then is detached and ends on its own. With an owner, only a stream
  // of that owner is stopped: a late stop of an earlier user leaves a newer stream running.
  void stop(const std::optional<std::string>& owner = std::nullopt);

  // Whether a stream handle is stored (running or ended on its own).
  bool has_stream() const;

 private:
  struct Handle;
  void stop_handle(std::unique_ptr<Handle> handle);

  // Shared with the threads: one that was let go may outlive this state.
  const std::shared_ptr<NativeMicEnvironment> environment_;
  mutable std::mutex mutex_;
  std::unique_ptr<Handle> handle_;  // guarded by mutex_
  std::uint64_t generation_ = 0;    // guarded by mutex_; one per start
};

}  // namespace morvo::native_mic
