// The stand-alone microphone stream on the fake audio host (standing in for the sound server)
// with a recording frame outlet (standing in for the page's onFrame channel): the reply, 960-byte
// frames at 48 kHz whatever the device rate, one stream at a time, the 5 s start budget on a
// device that hangs while opening, a stop that does not freeze on a hung thread, and a start
// that was overtaken by a newer one.

#include "native_mic/native_mic_stream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "mic_thread_fixture.h"

namespace morvo::native_mic {
namespace {

using namespace testing_support;

// Drives NativeMicState through start and stop against scripted devices, and judges it by the
// start reply, the messages that reach the outlet and the count of live streams on the fake host.
// Samples pushed into the fake device travel through the stream's own thread to RecordingOutlet,
// so tests poll with eventually before they look at what arrived. That thread can be made to block
// in two places: in HangingHost while a stream is being built, and in the outlet's send while it
// is held. A blocked thread cannot act on a stop request, so each such test lets it go again
// before the rig's fakes are destroyed.
class RecordingOutlet final : public FrameOutlet {
 public:
  bool send(std::vector<std::uint8_t> message) override {
    std::unique_lock lock(mutex_);
    // The wait gives up the mutex, so hold, close and messages still work while a sender is stuck
    // here. It comes before the closed check, so a frame held up while the outlet is closed is
    // refused, not recorded.
    cv_.wait(lock, [this] { return !held_; });
    // False tells the stream that the channel is gone; the test that closes its outlet relies on
    // this to make the stream end on its own.
    if (closed_) return false;
    messages_.push_back(std::move(message));
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void hold(bool held) {
    {
      // The flag changes under the mutex so that a sender cannot miss the change between testing
      // it and falling asleep.
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    cv_.notify_all();
  }
  // Returns a copy, as the microphone thread may still be appending while a test reads.
  std::vector<std::vector<std::uint8_t>> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::vector<std::uint8_t>> messages_;
  bool closed_ = false;
  bool held_ = false;
};

// The fake host, except that building a stream can be made to hang until released (a device
// that never answers while opening).
class HangingHost final : public platform::audio::AudioHost {
 public:
  explicit HangingHost(FakeAudioHost& inner) : inner_(inner) {}
  // Only the next `count` builds hang; later ones go straight through, so a second start can
  // succeed while the first is still stuck.
  void hang_next_builds(int count) {
    std::lock_guard lock(mutex_);
    hangs_ = count;
  }
  // Release is for good: released_ is not set back, so a build armed afterwards is still counted
  // in hung_ but no longer waits.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }
  // Does not go down on release. A test polls it to learn that the thread really is stuck in a
  // build.
  int hung() const {
    std::lock_guard lock(mutex_);
    return hung_;
  }
  platform::audio::Result<std::vector<platform::audio::Device>> input_devices() override {
    return inner_.input_devices();
  }
  platform::audio::Result<std::vector<platform::audio::Device>> output_devices() override {
    return inner_.output_devices();
  }
  std::optional<platform::audio::Device> default_input_device() override {
    return inner_.default_input_device();
  }
  std::optional<platform::audio::Device> default_output_device() override {
    return inner_.default_output_device();
  }
  platform::audio::Result<platform::audio::StreamConfig> default_input_config(
      const platform::audio::Device& d) override {
    return inner_.default_input_config(d);
  }
  platform::audio::Result<platform::audio::StreamConfig> default_output_config(
      const platform::audio::Device& d) override {
    return inner_.default_output_config(d);
  }
  platform::audio::Result<std::unique_ptr<platform::audio::Stream>> build_input_stream(
      const platform::audio::Device& d, const platform::audio::StreamConfig& c,
      platform::audio::InputDataCallback on_data,
      platform::audio::StreamErrorCallback on_error) override {
    {
      std::unique_lock lock(mutex_);
      if (hangs_ > 0) {
        --hangs_;
        // Raised before the wait, which frees the mutex, so hung() reports the build while it is
        // still stuck.
        ++hung_;
        cv_.wait(lock, [this] { return released_; });
      }
    }
    // Runs without the mutex. A released build goes on to open its stream on the fake host, where
    // live_streams can show whether the late stream is closed again.
    return inner_.build_input_stream(d, c, std::move(on_data), std::move(on_error));
  }
  platform::audio::Result<std::unique_ptr<platform::audio::Stream>> build_output_stream(
      const platform::audio::Device& d, const platform::audio::StreamConfig& c,
      platform::audio::OutputDataCallback on_data,
      platform::audio::StreamErrorCallback on_error) override {
    return inner_.build_output_stream(d, c, std::move(on_data), std::move(on_error));
  }
  std::unique_ptr<platform::audio::DeviceWatch> watch_devices(
      std::function<void()> on_change) override {
    return inner_.watch_devices(std::move(on_change));
  }

 private:
  FakeAudioHost& inner_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int hangs_ = 0;
  int hung_ = 0;
  bool released_ = false;
};

// Members are destroyed in reverse order, so the fakes that state uses must be declared before it.
// The optional lets the constructor add the devices before the state exists, and lets the
// destructor choose when it ends.
struct StreamRig {
  FakeAudioHost fake;
  HangingHost host{fake};
  audio::FakeClock clock;
  platform::apm::FakeAudioProcessorFactory modules;
  platform::denoise::FakeSuppressorFactory rnnoise;
  std::optional<NativeMicState> state;

  // `start_wait` limits how long a start waits for the thread's reply; the hang test lowers it to
  // 150 ms so that the failure comes quickly.
  explicit StreamRig(std::chrono::milliseconds start_wait = 2000ms) {
    fake.add_device(mic_device("builtin", "Built-in Mic"));
    fake.add_device(mic_device("cd", "CD Mic", 44100));
    fake.set_default_input("builtin");
    audio::AudioDelays delays = short_waits();
    delays.start_reply_wait = start_wait;
    state.emplace(NativeMicEnvironment{.host = host,
                                       .clock = clock,
                                       .delays = delays,
                                       .parts =
                                           [this] {
                                             // The factories belong to this rig and are reached
                                             // through the captured `this`, so the rig has to stay
                                             // at one address while the state lives.
                                             return MicProcessorParts{
                                                 .modules = modules.factory(),
                                                 .rnnoise = rnnoise.factory(),
                                                 .deep_filter = {},
                                                 .diagnostics = [](const std::string&) {}};
                                           },
                                       .stop_wait = 200ms});
  }
  ~StreamRig() {
    // The release comes first, so that a thread stuck in a build can get out while the state and
    // the fakes still exist.
    host.release();
    state.reset();
  }
};

TEST(NativeMicStream, RepliesWithTheDeviceAndSends960ByteFramesAtAnyDeviceRate) {
  struct Case {
    std::optional<std::string> device;
    std::string id;
    std::string name;
    std::uint32_t rate;
    std::size_t samples_per_block;
  };
  // The cases ask for no device, a known name and an unknown name; the unknown one falls back to
  // the default input, and the reply must name the device really opened. Blocks last 10 ms at the
  // device's rate: 48000 / 100 = 480 samples and 44100 / 100 = 441.
  const Case cases[] = {{std::nullopt, "builtin", "Built-in Mic", 48000, 480},
                        {"CD Mic", "cd", "CD Mic", 44100, 441},
                        {"No Such Mic", "builtin", "Built-in Mic", 48000, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRig rig;
    auto outlet = std::make_shared<RecordingOutlet>();
    const StartResult result = rig.state->start(outlet, c.device, "off");
    ASSERT_TRUE(std::holds_alternative<MicStart>(result));
    EXPECT_EQ(std::get<MicStart>(result).name, c.name);
    EXPECT_EQ(std::get<MicStart>(result).sample_rate_hz, c.rate);
    std::vector<float> block(c.samples_per_block, 0.5f);
    for (int i = 0; i < 20; ++i) rig.fake.push_samples<float>(c.id, block);
    // Twenty 10 ms blocks are worth 20 frames; asking for 19 leaves room for a last frame that is
    // still incomplete after resampling.
    ASSERT_TRUE(eventually([&] { return outlet->messages().size() >= 19; }));
    for (const auto& m : outlet->messages()) ASSERT_EQ(m.size(), 960u);
    // Half of full scale is 0.5 * 32768 = 16384, or 0x4000, sent as 0x00 then 0x40. Joining the
    // bytes without a sign is enough for a positive level. The last message is taken because it
    // lies furthest from the resampler's start-up.
    const auto last = outlet->messages().back();
    EXPECT_NEAR(last[0] | (last[1] << 8), 16384,
                8);  // little-endian 0.5 with no processing (resampled)
    rig.state->stop();
    EXPECT_FALSE(rig.state->has_stream());
  }
}

TEST(NativeMicStream, FailuresAreTheCommandsErrorText) {
  {
    StreamRig rig;
    // With both devices gone there is no default left to fall back to.
    rig.fake.remove_device("builtin");
    rig.fake.remove_device("cd");
    const StartResult result =
        rig.state->start(std::make_shared<RecordingOutlet>(), std::nullopt, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "no microphone found");
    EXPECT_FALSE(rig.state->has_stream());
  }
  {
    StreamRig rig(150ms);
    // The hang outlasts the 150 ms limit, so start returns while its thread is still inside the
    // build, and the state must not keep that stream.
    rig.host.hang_next_builds(1);
    const StartResult result =
        rig.state->start(std::make_shared<RecordingOutlet>(), std::nullopt, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "the microphone did not start");
    EXPECT_FALSE(rig.state->has_stream());
    rig.host.release();  // the let-go thread opens, sees its stop flag and ends
    ASSERT_TRUE(eventually([&] { return rig.fake.live_streams("builtin") == 0; }));
    // The count is also 0 before the late build opens its stream, so this pause gives the thread
    // time to open, close and end while the fakes still exist.
    std::this_thread::sleep_for(100ms);
  }
}

TEST(NativeMicStream, ASecondStartStopsTheFirstStream) {
  StreamRig rig;
  auto first = std::make_shared<RecordingOutlet>();
  auto second = std::make_shared<RecordingOutlet>();
  ASSERT_TRUE(
      std::holds_alternative<MicStart>(rig.state->start(first, std::nullopt, std::nullopt)));
  ASSERT_TRUE(
      std::holds_alternative<MicStart>(rig.state->start(second, std::nullopt, std::nullopt)));
  const std::size_t first_count = first->messages().size();
  // A first thread that misses the stop wait (a stall under load) is let go and ends by itself.
  EXPECT_TRUE(eventually([&] { return rig.fake.live_streams("builtin") == 1u; }));
  // push_frames feeds every open stream on the device, so it must wait until just one is left.
  push_frames(rig.fake, "builtin", 5);
  ASSERT_TRUE(eventually([&] { return second->messages().size() == 5; }));
  EXPECT_EQ(first->messages().size(), first_count);
}

TEST(NativeMicStream, StopWithNothingRunningAndAfterTheChannelWentAway) {
  StreamRig rig;
  rig.state->stop();
  auto outlet = std::make_shared<RecordingOutlet>();
  ASSERT_TRUE(
      std::holds_alternative<MicStart>(rig.state->start(outlet, std::nullopt, std::nullopt)));
  outlet->close();
  // The thread learns that the outlet is closed only when it sends, so one block is needed to make
  // it try.
  push_frames(rig.fake, "builtin", 1);
  ASSERT_TRUE(
      eventually([&] { return rig.fake.live_streams("builtin") == 0; }));  // ended on its own
  // The thread has ended, yet the state still holds its stream: has_stream tells that a stream was
  // started and not stopped, not that sound is flowing.
  EXPECT_TRUE(rig.state->has_stream());
  rig.state->stop();
  EXPECT_FALSE(rig.state->has_stream());
}

// The last argument of start names the owner, and a stop that carries a name ends the stream only
// if the name matches the current owner.
TEST(NativeMicStream, AStopOfAnEarlierOwnerLeavesTheNewerOwnersStreamRunning) {
  StreamRig rig;
  auto test_outlet = std::make_shared<RecordingOutlet>();
  auto check_outlet = std::make_shared<RecordingOutlet>();
  ASSERT_TRUE(std::holds_alternative<MicStart>(
      rig.state->start(test_outlet, std::nullopt, std::nullopt, "test-1")));
  ASSERT_TRUE(std::holds_alternative<MicStart>(
      rig.state->start(check_outlet, std::nullopt, std::nullopt, "check-2")));
  // The first owner's stop arrives late, after the second owner took the microphone over.
  rig.state->stop(std::string("test-1"));
  rig.state->stop(std::string("nobody"));
  EXPECT_TRUE(rig.state->has_stream());
  // has_stream stays true even after a thread has ended, so arriving frames are the proof that the
  // stream still runs.
  push_frames(rig.fake, "builtin", 3);
  ASSERT_TRUE(eventually([&] { return check_outlet->messages().size() == 3; }));

  rig.state->stop(std::string("check-2"));
  EXPECT_FALSE(rig.state->has_stream());
  EXPECT_TRUE(eventually([&] { return rig.fake.live_streams("builtin") == 0; }));
  // A stop naming an owner when nothing runs does nothing; one without an owner ends any stream.
  rig.state->stop(std::string("check-2"));
  ASSERT_TRUE(std::holds_alternative<MicStart>(
      rig.state->start(test_outlet, std::nullopt, std::nullopt, "test-3")));
  rig.state->stop();
  EXPECT_FALSE(rig.state->has_stream());
}

TEST(NativeMicStream, StopDoesNotFreezeOnAHungThread) {
  StreamRig rig;
  auto outlet = std::make_shared<RecordingOutlet>();
  ASSERT_TRUE(
      std::holds_alternative<MicStart>(rig.state->start(outlet, std::nullopt, std::nullopt)));
  outlet->hold(true);
  push_frames(rig.fake, "builtin", 1);
  // Gives the block time to reach the held outlet, so that the thread is stuck inside send when
  // the stop comes.
  std::this_thread::sleep_for(50ms);
  const auto before = std::chrono::steady_clock::now();
  rig.state->stop();  // waits stop_wait (200 ms), then lets the thread go
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_FALSE(rig.state->has_stream());
  // Only now can the thread return from send and notice the stop; the live stream count then shows
  // that it closed its device after being let go.
  outlet->hold(false);
  ASSERT_TRUE(eventually([&] { return rig.fake.live_streams("builtin") == 0; }));
}

TEST(NativeMicStream, AStartOvertakenByANewerStartDoesNotReplaceIt) {
  StreamRig rig;
  rig.host.hang_next_builds(1);
  auto older_outlet = std::make_shared<RecordingOutlet>();
  auto older = std::async(std::launch::async, [&] {
    return rig.state->start(older_outlet, std::nullopt, std::nullopt);
  });
  // Fixes the order: without this wait the newer start could reach the build first and take the
  // one armed hang itself.
  ASSERT_TRUE(eventually([&] { return rig.host.hung() == 1; }));
  auto newer_outlet = std::make_shared<RecordingOutlet>();
  ASSERT_TRUE(
      std::holds_alternative<MicStart>(rig.state->start(newer_outlet, std::nullopt, std::nullopt)));
  rig.host.release();
  const StartResult older_result = older.get();
  ASSERT_TRUE(std::holds_alternative<std::string>(older_result));
  EXPECT_EQ(std::get<std::string>(older_result), "the microphone did not start");
  // The released build may add a second stream for a moment, and blocks pushed then would reach
  // both.
  ASSERT_TRUE(eventually([&] { return rig.fake.live_streams("builtin") == 1; }));
  push_frames(rig.fake, "builtin", 3);
  ASSERT_TRUE(eventually([&] { return newer_outlet->messages().size() == 3; }));
  EXPECT_TRUE(older_outlet->messages().empty());
}

TEST(FrameMessage, SamplesAreLittleEndianPairs) {
  // 0x1234 shows the byte order, -1 is 0xffff, and the lowest sample, -32768, is 0x8000 and so
  // goes out as 0x00, 0x80.
  const std::int16_t samples[] = {1, -1, 0x1234, -32768};
  EXPECT_EQ(frame_message(samples),
            (std::vector<std::uint8_t>{0x01, 0x00, 0xff, 0xff, 0x34, 0x12, 0x00, 0x80}));
}

}  // namespace
}  // namespace morvo::native_mic
