/*
 * Captures the machine's sound on a dedicated thread and cuts it into chunks of equal size for a
 * channel. The thread opens the backend, waits for activation, starts the capture and answers the
 * starter, then drains packets until the stop flag is set, the receiver is gone or a call fails.
 * The capture is released before a failure is reported.
 */
#include "screen_audio/capture_thread.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "async/thread_name.h"

namespace morvo::screen_audio {

namespace audio = platform::audio;

CaptureBackend system_capture_backend() {
  return CaptureBackend{
      .open =
          [] {
            return audio::create_loopback_capture("Morvo screen audio",
                                                  static_cast<int>(::getpid()));
          },
      .write_error_line = [](const std::string& line) { std::fputs(line.c_str(), stderr); },
  };
}

// The code is padded to eight hex digits: description "denied" with code 5 gives "denied
// (0x00000005)", and without a description the code stands alone.
std::string capture_error_text(const audio::LoopbackError& error) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error.code));
  if (error.description.empty()) return code;
  return error.description + " (" + code + ")";
}

// Packets need not match the chunk size, so the remainder waits in the accumulator for the next
// call. If a chunk were 960 samples, 700 left over plus 600 new ones would send one chunk and keep
// 340. Returns false once the receiver is gone.
bool push_loopback_samples(std::vector<std::int16_t>& accumulator, ChunkSender& chunks,
                           std::span<const std::int16_t> samples) {
  accumulator.insert(accumulator.end(), samples.begin(), samples.end());
  std::size_t sent = 0;
  bool receiver_alive = true;
  while (accumulator.size() - sent >= kChunkSamples) {
    const auto first = accumulator.begin() + static_cast<std::ptrdiff_t>(sent);
    Chunk chunk(first, first + static_cast<std::ptrdiff_t>(kChunkSamples));
    sent += kChunkSamples;
    if (!chunks.send(std::move(chunk))) {
      receiver_alive = false;
      break;
    }
  }
  // Erased once after the loop, so the remaining samples are moved only once however many chunks
  // were sent.
  accumulator.erase(accumulator.begin(), accumulator.begin() + static_cast<std::ptrdiff_t>(sent));
  return receiver_alive;
}

namespace {

// Runs the capture from activation to the end; an error when a system call failed.
audio::LoopbackStatus run_capture(audio::LoopbackCapture& capture, StartReplySender& reply,
                                  const StopFlag& stop, ChunkSender& chunks) {
  if (!capture.wait_activated(kActivationWait)) {
    return audio::LoopbackError{audio::kActivationTimeoutCode,
                                std::string(audio::kActivationTimeoutText)};
  }
  if (auto error = capture.start()) return error;
  // Sent only after start() succeeded, because the starter publishes its track on this answer.
  reply.send(CaptureStarted{});

  std::vector<std::int16_t> accumulator;
  accumulator.reserve(kAccumulatorReserve);
  std::vector<std::int16_t> silence;
  while (!stop.is_set()) {
    capture.wait_packet(kPacketWait);
    // Takes all packets that are ready before waiting again; a packet of zero frames means there
    // are none left. The stop flag is looked at only between these rounds.
    for (;;) {
      audio::LoopbackPacket packet;
      if (auto error = capture.next_packet(packet)) return error;
      if (packet.frames == 0) break;
      const std::size_t count = packet.frames * audio::kLoopbackChannels;
      std::span<const std::int16_t> samples;
      // Silent packets become zeros instead of being skipped, so the stream keeps its length in
      // time.
      if (packet.silent || packet.samples == nullptr) {
        silence.assign(count, 0);
        samples = silence;
      } else {
        samples = std::span(packet.samples, count);
      }
      const bool receiver_alive = push_loopback_samples(accumulator, chunks, samples);
      // The samples point into the packet, so it is released only after they were copied, and also
      // when the receiver is gone.
      if (auto error = capture.release_packet(packet.frames)) return error;
      if (!receiver_alive) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

void screen_audio_thread(StartReplySender reply, StopFlag stop, ChunkSender chunks,
                         const CaptureBackend& backend) {
  audio::LoopbackStatus failure;
  {
    std::unique_ptr<audio::LoopbackCapture> capture = backend.open();
    failure = run_capture(*capture, reply, stop, chunks);
    // Reached however run_capture returned, even when activation timed out.
    capture->stop();
  }  // everything of the capture is released here, before anything is reported
  if (!failure) return;
  const std::string text = capture_error_text(*failure);
  backend.write_error_line("screen audio capture ended: " + text + "\n");
  reply.send(text);  // nobody may wait any more: then it is dropped
}

CaptureThread::CaptureThread(StartReplySender reply, StopFlag stop, ChunkSender chunks,
                             CaptureBackend backend)
    : stop_(std::move(stop)), backend_(std::move(backend)) {
  // The thread uses stop_ and backend_ of this object, so both are initialised before it starts
  // and the object must stay in place until the join.
  thread_ = std::thread([this, reply = std::move(reply), chunks = std::move(chunks)]() mutable {
    async::name_this_thread("morvo-screen-snd");
    screen_audio_thread(std::move(reply), stop_, std::move(chunks), backend_);
  });
}

CaptureThread::~CaptureThread() { stop_and_join(); }

// May be called repeatedly and from several threads: the mutex lets one caller join while others
// wait, then find nothing joinable. The capture thread itself must not call it, as it would join
// itself.
void CaptureThread::stop_and_join() {
  stop_.set();
  std::lock_guard lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace morvo::screen_audio
