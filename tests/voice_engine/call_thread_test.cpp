// The call's own threads: a bounded join, a stuck thread handed over instead of destroyed
// joinable, and quick reconnects with the real playback output and microphone threads on a
// fake audio host (standing in for the sound server) and the fake room client (standing in for
// the media server): a call's devices are always let go before the next call opens its own.

#include "voice_engine/call_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/recording_event_sink.h"
#include "native_mic/mic_capture_thread.h"
#include "platform/audio/fake/fake_audio_host.h"
#include "voice_engine/microphone_commands.h"
#include "voice_engine/playback_output.h"
#include "voice_engine/voice_engine.h"
#include "voice_fixture.h"

namespace morvo::voice_engine::testing {
namespace {

namespace audio = platform::audio;

TEST(CallThread, JoinsAThreadThatEndsAndHandsOverOneThatDoesNot) {
  // Declared before the threads because the stuck one reads it by reference, so that thread has to
  // end before this test returns.
  std::atomic<bool> release{false};
  CallThread quick([] {});
  EXPECT_TRUE(quick.join_for(2s));
  EXPECT_FALSE(quick.holds_thread());

  CallThread stuck([&] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  // The 20 ms bound runs out while `release` is still false, so the join reports failure. The
  // object gives up its thread all the same: destroying a `std::thread` that is still joinable
  // would terminate the process.
  EXPECT_FALSE(stuck.join_for(20ms))
      << "a thread that does not end is not waited for past the bound";
  EXPECT_FALSE(stuck.holds_thread()) << "and not kept joinable here";
  // The sweep returns how many handed-over threads are still left. The check is for at least one
  // because the list is reached through a free function and not through an object of this test.
  EXPECT_GE(sweep_lingering_call_threads(), 1u);
  release.store(true);
  // Polls for at most about five seconds (500 sweeps, 10 ms apart) and stops at the first sweep
  // that finds nothing left.
  for (int i = 0; i < 500 && sweep_lingering_call_threads() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(sweep_lingering_call_threads(), 0u)
      << "the lingering thread is joined once it has ended";
}

TEST(CallThreads, AThreadAddedAfterTheCallStoppedIsNotWaitedFor) {
  CallThreads threads;
  std::atomic<int> ran{0};
  threads.add(CallThread([&] { ran.fetch_add(1); }));
  // Besides waiting for the first thread, this closes the set: the same `add` call made below no
  // longer keeps its thread here.
  threads.join_all(2s);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(threads.any());
  threads.add(CallThread([&] { ran.fetch_add(1); }));
  EXPECT_FALSE(threads.any()) << "a late thread goes to the lingering list";
  // The late thread writes to the local `ran`, so it has to be swept before the counter is read
  // and before the test returns.
  for (int i = 0; i < 500 && sweep_lingering_call_threads() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran.load(), 2);
}

// Stands in for the sound server: the fake audio host, counting the streams of each direction
// alive at once (from build to release) and the most there ever were.
class StreamCountingHost final : public audio::AudioHost {
 public:
  explicit StreamCountingHost(audio::fake::FakeAudioHost& host) : host_(host) {}

  struct Count {
    // Atomic, like the other two counters, because streams are built and released on the calls'
    // threads while the test reads the totals on its own.
    std::atomic<int> live{0};
    std::atomic<int> most{0};
    std::atomic<int> opened{0};
  };
  Count input;
  Count output;

  // The device queries and the watch pass straight through, so the engine sees the fake host's
  // devices unchanged; only the two build methods wrap what they return.
  audio::Result<std::vector<audio::Device>> input_devices() override {
    return host_.input_devices();
  }
  audio::Result<std::vector<audio::Device>> output_devices() override {
    return host_.output_devices();
  }
  std::optional<audio::Device> default_input_device() override {
    return host_.default_input_device();
  }
  std::optional<audio::Device> default_output_device() override {
    return host_.default_output_device();
  }
  audio::Result<audio::StreamConfig> default_input_config(const audio::Device& d) override {
    return host_.default_input_config(d);
  }
  audio::Result<audio::StreamConfig> default_output_config(const audio::Device& d) override {
    return host_.default_output_config(d);
  }
  audio::Result<std::unique_ptr<audio::Stream>> build_input_stream(
      const audio::Device& device, const audio::StreamConfig& config,
      audio::InputDataCallback on_data, audio::StreamErrorCallback on_error) override {
    return counted(
        input, host_.build_input_stream(device, config, std::move(on_data), std::move(on_error)));
  }
  audio::Result<std::unique_ptr<audio::Stream>> build_output_stream(
      const audio::Device& device, const audio::StreamConfig& config,
      audio::OutputDataCallback on_data, audio::StreamErrorCallback on_error) override {
    return counted(
        output, host_.build_output_stream(device, config, std::move(on_data), std::move(on_error)));
  }
  std::unique_ptr<audio::DeviceWatch> watch_devices(std::function<void()> on_change) override {
    return host_.watch_devices(std::move(on_change));
  }

 private:
  class CountedStream final : public audio::Stream {
   public:
    CountedStream(std::unique_ptr<audio::Stream> inner, Count& count)
        : inner_(std::move(inner)), count_(count) {
      // `fetch_add` returns the count before this stream, hence the + 1: with one stream already
      // alive it returns 1 and `live` is 2.
      const int live = count_.live.fetch_add(1) + 1;
      count_.opened.fetch_add(1);
      int most = count_.most.load();
      // Raises the high-water mark without a lock. A failed exchange reloads `most`, so the test
      // is made again on the fresh value: with `live` 2 and `most` read as 1, another thread
      // storing 3 first makes the exchange fail, `most` becomes 3 and the loop ends without
      // lowering it.
      while (live > most && !count_.most.compare_exchange_weak(most, live)) {
      }
    }
    ~CountedStream() override {
      inner_.reset();  // the device is released before the count drops
      count_.live.fetch_sub(1);
    }
    audio::Result<audio::Done> play() override { return inner_->play(); }

   private:
    std::unique_ptr<audio::Stream> inner_;
    // Refers to a counter inside the host, so the counting host must outlive the streams it hands
    // out.
    Count& count_;
  };

  static audio::Result<std::unique_ptr<audio::Stream>> counted(
      Count& count, audio::Result<std::unique_ptr<audio::Stream>> built) {
    // A failed build is passed on as it is and touches no counter, so `opened` and `most` speak of
    // successful builds only.
    if (!built.ok()) return built.error();
    return std::unique_ptr<audio::Stream>(
        std::make_unique<CountedStream>(std::move(built.value()), count));
  }

  audio::fake::FakeAudioHost& host_;
};

class QuickReconnectTest : public ::testing::Test {
 protected:
  QuickReconnectTest() {
    audio::fake::FakeDevice speaker;
    speaker.id = "speaker";
    speaker.name = "Speaker";
    speaker.can_play = true;
    speaker.config = {48'000, 2, audio::SampleFormat::F32};
    fake_host.add_device(speaker);
    fake_host.set_default_output("speaker");
    audio::fake::FakeDevice mic;
    mic.id = "mic";
    mic.name = "Mic";
    mic.can_capture = true;
    mic.config = {48'000, 1, audio::SampleFormat::F32};
    fake_host.add_device(mic);
    fake_host.set_default_input("mic");
    // Set here, before a connect can start a thread, because the call threads read this member
    // without a lock.
    delays.watch_tick = 5ms;
    delays.block_wait = 5ms;
  }
  ~QuickReconnectTest() override {
    // Teardown runs in the destructor body, while the members are still alive. The rooms are
    // dropped first, then the engine leaves its call if a test ended early, and last the runtime's
    // time is moved on by 3 s and its ready tasks are run.
    for (const auto& room : rooms.rooms())
      room->disconnect(platform::room::DisconnectReason::ClientInitiated);
    runtime.block_on(voice_disconnect(engine));
    runtime.advance(3s);
    runtime.run_ready();
  }

  // The real playback output thread on the engine's host (the counting one).
  PlaybackStarter playback_starter() {
    return [this](audio::AudioHost& engine_host, PlaybackOutputArgs args) {
      // The arguments are moved into the closure because the thread outlives this starter call.
      // `engine_host` is captured by reference and stays bound to the host itself, not to the
      // parameter, so it is valid for as long as the host is.
      return CallThread([this, &engine_host, args = std::move(args)] {
        run_playback_output(args, PlaybackEnvironment{engine_host, morvo::audio::steady_clock(),
                                                      delays, [](const std::string&) {}});
      });
    };
  }
  // The real microphone thread on the engine's host (the counting one), without processing
  // modules.
  MicThreadStarter mic_starter() {
    return [this](audio::AudioHost& engine_host, native_mic::MicThreadArgs args) {
      // `mutable` because the body moves `args` out to the capture function, so this closure can
      // be run only once.
      return CallThread([this, &engine_host, args = std::move(args)]() mutable {
        native_mic::mic_capture_thread(
            std::move(args), native_mic::MicThreadEnvironment{.host = engine_host,
                                                              .clock = morvo::audio::steady_clock(),
                                                              .delays = delays,
                                                              .parts = {}});
      });
    };
  }

  void connect(int n) {
    ConnectRequest request{.url = "wss://media.test",
                           .token = "tok-" + std::to_string(n),
                           .events = std::make_shared<morvo::audio::RecordingEventSink>()};
    // An empty optional means the join succeeded; otherwise it holds the error. Nothing leaves the
    // previous call first, so from the second call on, the connect itself has to end the old one.
    EXPECT_EQ(runtime.block_on(voice_connect(engine, std::move(request))), std::nullopt);
  }
  void enable_mic() {
    EXPECT_EQ(runtime.block_on(voice_set_mic(engine, true, mic_starter(), 2000ms)), std::nullopt);
  }

  // Member order matters: the engine is declared last, so it is destroyed first, before the hosts,
  // rooms, priority and runtime it was built on. `fake_host` precedes the counting host that
  // refers to it.
  audio::fake::FakeAudioHost fake_host;
  StreamCountingHost host{fake_host};
  morvo::audio::AudioDelays delays;
  platform::FakeProcessPriority process;
  CallPriority priority{process};
  platform::room::FakeRoomClient rooms;
  ProcessingLog processing;
  async::TestRuntime runtime;
  VoiceEngine engine{VoiceServices{host, rooms, priority, processing.factory(), playback_starter(),
                                   runtime.executor()}};
};

TEST_F(QuickReconnectTest, NoTwoCallsEverHoldTheDevicesAtOnce) {
  constexpr int kCalls = 12;
  for (int n = 0; n < kCalls; ++n) {
    connect(n);
    // Calls 2, 5, 8 and 11 go without a microphone and the other eight ask for one, so reconnects
    // are tried both with and without a capture thread to end.
    if (n % 3 != 2) enable_mic();  // some calls end before their microphone starts
  }
  // The only explicit leave in the test body. The live counts are read right after it, without
  // polling, so the streams must already be released when the disconnect returns.
  runtime.block_on(voice_disconnect(engine));
  EXPECT_EQ(host.output.live.load(), 0) << "the last call's output stream outlived its disconnect";
  EXPECT_EQ(host.input.live.load(), 0) << "the last call's input stream outlived its disconnect";
  // Exactly 1 checks both sides: 2 would mean an overlap, and 0 that no stream was ever built.
  EXPECT_EQ(host.output.most.load(), 1) << "two calls' output streams were open at once";
  EXPECT_EQ(host.input.most.load(), 1) << "two calls' input streams were open at once";
  // Only a lower bound, since the test does not rely on every short call getting as far as opening
  // its stream. It keeps the zero live counts above from passing on a run that opened nothing.
  EXPECT_GE(host.output.opened.load(), 1);
  EXPECT_GE(host.input.opened.load(), 1);
}

}  // namespace
}  // namespace morvo::voice_engine::testing
