// Costs of the runtime's hand-offs: a value through the unbounded channel from a plain thread
// to a task, an uncontended async-mutex lock, and a task spawned and awaited from outside.
#include <benchmark/benchmark.h>

#include <thread>

#include "async/async_mutex.h"
#include "async/channel.h"
#include "async/runtime.h"

namespace morvo::async {
namespace {

// The benchmarks build a Runtime outside the timed loop and drive coroutines to their end with
// block_on from the benchmark thread. The channel and mutex cases do range(0) operations per
// iteration and count each as an item, while the round trip waits for one trivial task.
void BM_ChannelThreadToTask(benchmark::State& state) {
  Runtime runtime({.worker_threads = 2});
  const auto batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto [tx, rx] = unbounded_channel<int>();
    std::thread producer([sender = std::move(tx), batch]() mutable {
      for (int i = 0; i < batch; ++i) sender.send(i);
    });
    // The receiver is a by-value parameter, so it lives in the coroutine frame for as long as the
    // task runs.
    auto drain = [](Receiver<int> receiver) -> Task<int> {
      int count = 0;
      while (co_await receiver.recv()) ++count;
      co_return count;
    };
    benchmark::DoNotOptimize(runtime.block_on(drain(std::move(rx))));
    // The join has to come before the end of the loop body: destroying a joinable std::thread
    // terminates the program.
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ChannelThreadToTask)->Arg(10'000)->UseRealTime();

void BM_AsyncMutexUncontended(benchmark::State& state) {
  Runtime runtime({.worker_threads = 1});
  AsyncMutex mutex;
  const auto rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto loop = [](AsyncMutex& m, int n) -> Task<void> {
      // The guard's scope is one pass of the loop, so the lock is released before the next one is
      // requested and no pass finds it held.
      for (int i = 0; i < n; ++i) auto guard = co_await m.lock();
    };
    runtime.block_on(loop(mutex, rounds));
  }
  state.SetItemsProcessed(state.iterations() * rounds);
}
BENCHMARK(BM_AsyncMutexUncontended)->Arg(10'000)->UseRealTime();

void BM_BlockOnRoundTrip(benchmark::State& state) {
  Runtime runtime({.worker_threads = 2});
  for (auto _ : state) {
    benchmark::DoNotOptimize(runtime.block_on([]() -> Task<int> { co_return 1; }()));
  }
}
BENCHMARK(BM_BlockOnRoundTrip)->UseRealTime();

}  // namespace
}  // namespace morvo::async

BENCHMARK_MAIN();
