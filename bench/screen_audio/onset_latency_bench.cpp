// Onset latency of the machine's sound in an audio share: from the first samples a foreign
// program writes to the sound server to the first chunk with that sound that the capture thread
// hands to the pump (the moment it would be published). Each round starts a new playback
// stream, so the time to notice the stream, open its monitor and fill the mix's cushion is all
// included. Runs on the sound server of PULSE_SERVER (tests/rig/with-rig gives a private one);
// prints figures and asserts nothing. Target: 60 ms or less.
//
//   tests/rig/with-rig build/bench/bench_screen_audio_onset_latency_bench

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "async/runtime.h"
#include "async/time.h"
#include "screen_audio/capture_thread.h"

namespace {

using namespace std::chrono_literals;
using morvo::screen_audio::Chunk;
using morvo::screen_audio::ChunkReceiver;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;

// Plays a tone in real time on its own thread until destroyed; remembers when it first wrote.
class ForeignTone {
 public:
  ForeignTone() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = 2 * 480 * 4;  // 20 ms: a low-latency player
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    simple_ = pa_simple_new(nullptr, "onset bench player", PA_STREAM_PLAYBACK, nullptr, "tone",
                            &spec, nullptr, &attr, &error);
    if (simple_ == nullptr) return;
    thread_ = std::thread([this] {
      std::vector<std::int16_t> block(480 * 2);
      double phase = 0.0;
      bool first = true;
      while (!stop_) {
        for (std::size_t i = 0; i < 480; ++i) {
          const auto v = static_cast<std::int16_t>(16000 * std::sin(phase));
          block[2 * i] = v;
          block[2 * i + 1] = v;
          phase += 2.0 * std::numbers::pi * 440.0 / 48000.0;
        }
        if (first) {
          started_ = Clock::now();
          started_set_ = true;
          first = false;
        }
        int write_error = 0;
        if (pa_simple_write(simple_, block.data(), block.size() * 2, &write_error) < 0) break;
      }
    });
  }
  ~ForeignTone() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (simple_ != nullptr) pa_simple_free(simple_);
  }
  [[nodiscard]] bool ok() const { return simple_ != nullptr; }
  [[nodiscard]] bool started(Clock::time_point& at) const {
    if (!started_set_) return false;
    at = started_;
    return true;
  }

 private:
  pa_simple* simple_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_set_{false};
  Clock::time_point started_{};
  std::thread thread_;
};

int peak(const Chunk& chunk) {
  int p = 0;
  for (auto v : chunk) p = std::max(p, std::abs(static_cast<int>(v)));
  return p;
}

}  // namespace

int main() {
  morvo::async::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
  auto [chunk_sender, chunk_receiver] = morvo::screen_audio::chunk_channel();
  auto [reply, reply_receiver] = morvo::async::oneshot<morvo::screen_audio::StartAnswer>();
  morvo::screen_audio::StopFlag stop;
  // No process is excluded: the player of this benchmark counts as another program.
  morvo::screen_audio::CaptureBackend backend{
      .open = [] { return morvo::platform::audio::create_loopback_capture("onset bench", -1); },
      .write_error_line = [](const std::string& line) { std::fputs(line.c_str(), stderr); }};
  morvo::screen_audio::CaptureThread thread(std::move(reply), stop, std::move(chunk_sender),
                                            backend);
  auto answer = runtime.block_on(
      [](auto r) -> morvo::async::Task<std::optional<morvo::screen_audio::StartAnswer>> {
        co_return co_await r.recv();
      }(std::move(reply_receiver)));
  if (!answer || !std::holds_alternative<morvo::screen_audio::CaptureStarted>(*answer)) {
    std::printf("onset latency: the capture did not start (%s)\n",
                answer ? std::get<std::string>(*answer).c_str() : "no answer");
    return 0;
  }

  // The next chunk, or nothing within `limit`.
  auto next_chunk = [&](std::chrono::milliseconds limit) {
    return runtime.block_on(
        [](ChunkReceiver& r,
           std::chrono::milliseconds l) -> morvo::async::Task<std::optional<Chunk>> {
          auto got = co_await morvo::async::with_timeout(l, r.recv());
          if (!got) co_return std::nullopt;
          co_return std::move(*got);
        }(chunk_receiver, limit));
  };

  std::vector<double> latencies_ms;
  for (int round = 0; round < kRounds; ++round) {
    // Quiet first: 300 ms of silent chunks.
    for (auto quiet_since = Clock::now(); Clock::now() - quiet_since < 300ms;) {
      auto chunk = next_chunk(200ms);
      if (chunk && peak(*chunk) > 0) quiet_since = Clock::now();
    }
    ForeignTone tone;
    if (!tone.ok()) {
      std::printf("onset latency: cannot play on the sound server\n");
      return 0;
    }
    Clock::time_point heard{};
    for (auto give_up = Clock::now() + 2s; Clock::now() < give_up;) {
      auto chunk = next_chunk(200ms);
      if (chunk && peak(*chunk) > 1000) {
        heard = Clock::now();
        break;
      }
    }
    Clock::time_point started{};
    if (heard == Clock::time_point{} || !tone.started(started)) {
      std::printf("round %d: the tone never arrived\n", round);
      continue;
    }
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(heard - started).count());
  }
  stop.set();
  if (latencies_ms.empty()) return 0;
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const double median = latencies_ms[latencies_ms.size() / 2];
  std::printf(
      "screen audio onset latency (a new foreign stream to its first chunk), %zu rounds: "
      "min %.1f ms, median %.1f ms, max %.1f ms (target <= 60 ms)\n",
      latencies_ms.size(), latencies_ms.front(), median, latencies_ms.back());
  return 0;
}
