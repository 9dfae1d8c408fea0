#pragma once

// The capture thread of an audio share: it activates the platform's loopback capture (the
// machine's sound without this program's own), answers the start request once the stream runs,
// then cuts everything it captures into 10 ms chunks for the pump until the stop flag is set or
// the pump is gone.
//
// It runs on a plain thread of its own (CaptureThread) and is the only user of the capture. It
// shares with other threads only the stop flag (read here, never set), the chunk channel and the
// start reply. A system error ends it: everything is released, one line "screen audio capture
// ended: <text>" goes to the error output, and the text is the start reply's error (ignored when
// nobody waits any more). After the start, such an end closes the chunk channel; the pump takes
// it from there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "async/oneshot.h"
#include "platform/audio/loopback_capture.h"
#include "screen_audio/chunk_channel.h"
#include "screen_audio/stop_flag.h"

namespace morvo::screen_audio {

// The capture runs; the start may go on.
struct CaptureStarted {};
// CaptureStarted, or the error text of a capture that could not start.
using StartAnswer = std::variant<CaptureStarted, std::string>;
using StartReplySender = async::OneshotSender<StartAnswer>;

// How long the thread waits for the system to hand over the capture device.
inline constexpr std::chrono::milliseconds kActivationWait{5000};
// Longest wait for a packet: the stop flag is read at least ten times a second.
inline constexpr std::chrono::milliseconds kPacketWait{100};
// Room for 40 ms in the accumulator from the start.
inline constexpr std::size_t kAccumulatorReserve = 3840;

// Where the capture thread gets its capture and writes its one error line.
struct CaptureBackend {
  // Called once on the capture thread; starts the activation.
  std::function<std::unique_ptr<platform::audio::LoopbackCapture>()> open;
  // One line, line break included (standard error in the program).
  std::function<void(const std::string&)> write_error_line;
};

// The capture of the program: everything but this process's tree, lines to standard error.
[[nodiscard]] CaptureBackend system_capture_backend();

// "description (0x800705B4)"; the code alone ("0x800705B4") when there is no description.
[[nodiscard]] std::string capture_error_text(const platform::audio::LoopbackError& error);

// Appends `samples` to `accumulator` and sends every full chunk of kChunkSamples from its
// front; false as soon as a send fails (the pump is gone). Leaves fewer than kChunkSamples.
[[nodiscard]] bool push_loopback_samples(std::vector<std::int16_t>& accumulator,
                                         ChunkSender& chunks,
                                         std::span<const std::int16_t> samples);

// The thread's body; arguments in the order the share hands them over.
void screen_audio_thread(StartReplySender reply, StopFlag stop, ChunkSender chunks,
                         const CaptureBackend& backend);

// Owns the capture thread. Destroying it sets the stop flag and joins the thread (which leaves
// its loop within kPacketWait; during an activation within kActivationWait).
class CaptureThread {
 public:
  CaptureThread(StartReplySender reply, StopFlag stop, ChunkSender chunks, CaptureBackend backend);
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // Sets the stop flag and waits for the thread's end (blocking: call it off the task workers).
  void stop_and_join();

 private:
  StopFlag stop_;
  CaptureBackend backend_;
  std::mutex join_mutex_;  // one joiner at a time
  std::thread thread_;     // last: started once everything it uses exists
};

}  // namespace morvo::screen_audio
