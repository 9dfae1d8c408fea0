// CPU of the microphone sender's hand-offs in steady state, without the audio work: a plain
// thread hands a frame over every 10 ms, as the microphone thread does, and the call's sender
// task paces them into a fake audio source (standing in for the room's). Reported as CPU of the
// whole process per second of call (the bench's ratio of CPU to wall time), for a small pool
// and one worker per hardware thread: what is measured is how often the runtime wakes a worker
// and what each wake costs, not the handlers' work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "async/channel.h"
#include "async/runtime.h"
#include "async/spawn.h"
#include "platform/room/fake/fake_room.h"
#include "voice_engine/mic_sender.h"

namespace morvo::voice_engine {
namespace {

using namespace std::chrono_literals;
constexpr int kFramesPerIteration = 100;  // one second of call

void BM_MicSenderSteadyCall(benchmark::State& state) {
  async::Runtime runtime({.worker_threads = static_cast<unsigned>(state.range(0))});
  for (auto _ : state) {
    auto [tx, rx] = async::unbounded_channel<MicFrame>();
    auto source = std::make_shared<platform::room::FakeAudioSource>(
        platform::room::AudioSourceOptions{}, 48000, 1, 0);
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    async::spawn(
        runtime.executor(),
        [](async::Receiver<MicFrame> frames, std::shared_ptr<platform::room::FakeAudioSource> into,
           std::shared_ptr<std::promise<void>> finished) -> async::Task<void> {
          co_await mic_sender_task(std::move(frames), into,
                                   std::make_shared<std::atomic<bool>>(false),
                                   std::make_shared<MicStats>());
          finished->set_value();
        }(std::move(rx), source, ended));
    std::thread microphone([sender = ChannelFrameSender(
                                std::move(tx), async::ClockReader(runtime.executor()))]() mutable {
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; i < kFramesPerIteration; ++i) {
        next += 10ms;
        std::this_thread::sleep_until(next);
        (void)sender.send(std::vector<std::int16_t>(480, 100));
      }
    });
    microphone.join();
    done.wait();
    benchmark::DoNotOptimize(source->frame_count());
  }
}
BENCHMARK(BM_MicSenderSteadyCall)
    ->Arg(2)
    ->Arg(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())))
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvo::voice_engine

BENCHMARK_MAIN();
