// The call's microphone thread on the fake audio host, fake clock, fake processing module and
// fake suppressors: the start reply, device following with its "device" events, the slow-frame
// window and the DeepFilterNet downgrade with its "suppression" event, mute and unmute, the end
// when the sender task has gone, and the capped capture backlog.

#include "native_mic/mic_capture_thread.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "audio/recording_event_sink.h"
#include "mic_thread_fixture.h"

namespace morvo::native_mic {
namespace {

using namespace testing_support;

// One microphone thread and everything it talks to.
struct MicThreadRig {
  FakeAudioHost host;
  audio::FakeClock clock;
  platform::apm::FakeAudioProcessorFactory modules;
  platform::denoise::FakeSuppressorFactory rnnoise;
  std::function<platform::denoise::SuppressorResult()> deep_filter;
  std::shared_ptr<audio::RecordingEventSink> events = std::make_shared<audio::RecordingEventSink>();
  std::shared_ptr<RecordingFrameSender> frames = std::make_shared<RecordingFrameSender>();
  std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);
  audio::DeviceSlot slot;
  audio::StopFlag stop;
  std::atomic<std::uint32_t> longest_us{0}, slow{0}, frame_count{0}, gate_open{0};
  std::atomic<std::int32_t> agc{0};
  std::optional<StartReplyReceiver> reply;
  std::optional<EchoPath> echo_path;  // made by start() unless a test made it first
  std::thread thread;

  MicThreadRig() {
    host.add_device(mic_device("usb", "USB Mic"));
    host.add_device(mic_device("builtin", "Built-in Mic"));
    host.set_default_input("builtin");
  }
  ~MicThreadRig() {
    stop.set();
    if (thread.joinable()) thread.join();
  }

  MicThreadCounters counters() {
    MicThreadCounters c;
    c.longest_processing_us = &longest_us;
    c.slow_frames = &slow;
    c.agc_gain_centi_db = &agc;
    c.frames = &frame_count;
    c.gate_open_frames = &gate_open;
    return c;
  }

  void start(SuppressionMode mode = SuppressionMode::kStandard, bool echo = false) {
    auto [sender, receiver] = start_reply_channel();
    reply.emplace(std::move(receiver));
    if (!echo_path) echo_path = EchoPath::create(mode, echo, modules.factory());
    MicThreadArgs args{
        .start_reply = std::move(sender),
        .echo = *echo_path,
        .device_events = events,
        .capture_device = slot,
        .stop = stop,
        .muted = muted,
        .frame_receiver_gone = [f = frames] { return f->closed(); },
        .input_gain = audio::SharedF32(1.0f),
        .gate_db = audio::SharedF32(-100.0f),
        .counters = counters(),
        .suppression_events = events,
        .frames = FrameSink(events, frames),
    };
    MicThreadEnvironment environment{.host = host,
                                     .clock = clock,
                                     .delays = short_waits(),
                                     .parts = {.modules = modules.factory(),
                                               .rnnoise = rnnoise.factory(),
                                               .deep_filter = deep_filter,
                                               .diagnostics = [](const std::string&) {}}};
    thread = std::thread(mic_capture_thread, std::move(args), std::move(environment));
  }

  std::optional<StartResult> start_result() { return reply->wait_for(2000ms); }

  std::vector<nlohmann::json> events_of(const std::string& type) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events->events()) {
      if (e["type"] == type) out.push_back(e);
    }
    return out;
  }
};

std::string started_name(const std::optional<StartResult>& result) {
  if (!result || !std::holds_alternative<MicStart>(*result)) return "<no MicStart>";
  return std::get<MicStart>(*result).name;
}

TEST(MicCaptureThread, StartReplies) {
  struct Case {
    const char* what;
    std::optional<std::string> wanted;
    bool no_devices;
    bool stop_first;
    std::optional<std::string> expected_name;
    std::optional<std::string> expected_error;
  };
  const Case cases[] = {
      {"named device", "USB Mic", false, false, "USB Mic", std::nullopt},
      {"missing name falls back to the default", "Gone Mic", false, false, "Built-in Mic",
       std::nullopt},
      {"system default", std::nullopt, false, false, "Built-in Mic", std::nullopt},
      {"no device at all", std::nullopt, true, false, std::nullopt, "no microphone found"},
      {"stopped before it began", std::nullopt, false, true, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MicThreadRig rig;
    if (c.no_devices) {
      rig.host.remove_device("usb");
      rig.host.remove_device("builtin");
    }
    rig.slot.set(c.wanted);
    if (c.stop_first) rig.stop.set();
    rig.start();
    const auto result = rig.start_result();
    if (c.expected_name) {
      EXPECT_EQ(started_name(result), *c.expected_name);
    } else if (c.expected_error) {
      ASSERT_TRUE(result && std::holds_alternative<std::string>(*result));
      EXPECT_EQ(std::get<std::string>(*result), *c.expected_error);
      rig.thread.join();  // a failed first open ends the thread
    } else {
      EXPECT_FALSE(result.has_value());
    }
    EXPECT_TRUE(rig.events_of("device").empty());
  }
}

TEST(MicCaptureThread, FollowsAnUnpluggedDeviceAndMovesBackWhenItReturns) {
  MicThreadRig rig;
  rig.slot.set("USB Mic");
  rig.start();
  ASSERT_EQ(started_name(rig.start_result()), "USB Mic");

  rig.host.remove_device("usb");
  ASSERT_TRUE(eventually([&] { return rig.host.playing_streams("builtin") == 1; }));
  ASSERT_TRUE(eventually([&] { return rig.events_of("device").size() == 1; }));
  EXPECT_EQ(rig.events_of("device")[0], nlohmann::json({{"type", "device"},
                                                        {"kind", "input"},
                                                        {"previous", "USB Mic"},
                                                        {"name", "Built-in Mic"},
                                                        {"lost", true}}));

  rig.host.add_device(mic_device("usb", "USB Mic"));
  // The thread times its device checks from when its loop on the built-in device began, which
  // may come after any one step of the clock: the clock moves on until a check finds the device.
  ASSERT_TRUE(eventually([&] {
    rig.clock.advance(2s);
    return rig.host.playing_streams("usb") == 1;
  }));
  ASSERT_TRUE(eventually([&] { return rig.events_of("device").size() == 2; }));
  EXPECT_EQ(rig.events_of("device")[1], nlohmann::json({{"type", "device"},
                                                        {"kind", "input"},
                                                        {"previous", "Built-in Mic"},
                                                        {"name", "USB Mic"},
                                                        {"lost", false}}));
}

// With no other input to move to, the call would go on sending silence unnoticed: the loss is
// told once (no device in use), the thread keeps trying, and picks the device up when it returns.
TEST(MicCaptureThread, AMicrophoneLostWithNoOtherInputIsToldOnceAndRetried) {
  MicThreadRig rig;
  rig.host.remove_device("builtin");
  rig.host.set_default_input("usb");
  rig.start();
  ASSERT_EQ(started_name(rig.start_result()), "USB Mic");
  const nlohmann::json lost = {
      {"type", "device"}, {"kind", "input"}, {"previous", "USB Mic"}, {"name", ""}, {"lost", true}};

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t told_before = rig.events_of("device").size();
    rig.host.remove_device("usb");
    ASSERT_TRUE(eventually([&] { return rig.events_of("device").size() == told_before + 1; }));
    EXPECT_EQ(rig.events_of("device").back(), lost);
    const int sleeps = rig.clock.sleep_count();
    ASSERT_TRUE(eventually([&] { return rig.clock.sleep_count() >= sleeps + 5; }))
        << "the thread stopped retrying";
    EXPECT_EQ(rig.events_of("device").size(), told_before + 1) << "told once per loss";

    rig.host.add_device(mic_device("usb", "USB Mic"));
    rig.host.set_default_input("usb");
    ASSERT_TRUE(eventually([&] { return rig.host.playing_streams("usb") == 1; }));
    const std::size_t frames_before = rig.frames->count();
    push_frames(rig.host, "usb", 3);
    ASSERT_TRUE(eventually([&] { return rig.frames->count() >= frames_before + 3; }));
    EXPECT_EQ(rig.events_of("device").size(), told_before + 1)
        << "the same device back under its name is no change";
  }
}

TEST(MicCaptureThread, APickedDeviceReopensAtOnceWithoutAnEvent) {
  MicThreadRig rig;
  rig.start();
  ASSERT_EQ(started_name(rig.start_result()), "Built-in Mic");
  const int sleeps_before = rig.clock.sleep_count();
  rig.slot.set("USB Mic");
  ASSERT_TRUE(eventually([&] { return rig.host.playing_streams("usb") == 1; }));
  rig.slot.set("Built-in Mic");  // a name that resolves to the default: reopened, still no event
  ASSERT_TRUE(eventually([&] { return rig.host.playing_streams("builtin") == 1; }));
  push_frames(rig.host, "builtin", 3);
  ASSERT_TRUE(eventually([&] { return rig.frames->count() == 3; }));
  EXPECT_EQ(rig.clock.sleep_count(), sleeps_before);  // no reopen pause
  EXPECT_TRUE(rig.events_of("device").empty());
}

// Queues `blocks` far-end blocks in the echo path's reverse ring, as the playback output does.
void play_far_end(const EchoPath& echo, int blocks) {
  std::lock_guard lock(echo.reverse_producer->mutex);
  for (int i = 0; i < blocks * 480; ++i) ASSERT_TRUE(echo.reverse_producer->value.push(1000));
}

// A muted frame is not sent, counted or reported; with echo cancellation on the canceller
// still takes it with the far end played meanwhile, and speech resumes without any filler frames.
TEST(MicCaptureThread, MutedFramesFeedOnlyTheEchoCanceller) {
  for (bool echo : {true, false}) {
    SCOPED_TRACE(echo ? "echo cancellation on" : "echo cancellation off");
    MicThreadRig rig;
    rig.start(SuppressionMode::kStandard, echo);
    ASSERT_EQ(started_name(rig.start_result()), "Built-in Mic");
    push_frames(rig.host, "builtin", 5);
    ASSERT_TRUE(eventually([&] { return rig.frames->count() == 5; }));
    const auto main_module = rig.modules.created()[0];
    EXPECT_EQ(main_module->capture_calls(), 5);
    ASSERT_EQ(rig.events_of("level").size(), 1u);

    rig.muted->store(true);
    if (echo) play_far_end(*rig.echo_path, 20);
    push_frames(rig.host, "builtin", 20);
    if (echo) {
      ASSERT_TRUE(eventually([&] { return main_module->capture_calls() == 5 + 20; }));
      EXPECT_EQ(main_module->render_calls(), 20);
    } else {
      std::this_thread::sleep_for(300ms);  // the thread takes them while muted
      EXPECT_EQ(main_module->capture_calls(), 5);
    }
    EXPECT_EQ(rig.frames->count(), 5u);

    rig.muted->store(false);
    push_frames(rig.host, "builtin", 1);
    ASSERT_TRUE(eventually([&] { return rig.frames->count() == 6; }));
    EXPECT_EQ(main_module->capture_calls(), (echo ? 5 + 20 : 5) + 1);
    EXPECT_EQ(rig.frame_count.load(), 6u);
    EXPECT_EQ(rig.events_of("level").size(), 1u);
  }
}

// Far-end audio played while no stream captured: before the first open it is stale and dropped;
// during a reopen it reaches the canceller block by block against silent frames, so the canceller
// takes as many microphone frames as far-end blocks.
TEST(MicCaptureThread, FarEndQueuedWhileNoStreamCapturedKeepsTheCancellerInStep) {
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopen" : "first open");
    MicThreadRig rig;
    rig.echo_path = EchoPath::create(SuppressionMode::kStandard, true, rig.modules.factory());
    if (!reopen) play_far_end(*rig.echo_path, 30);
    rig.start();
    ASSERT_EQ(started_name(rig.start_result()), "Built-in Mic");
    std::string device = "builtin";
    if (reopen) {
      push_frames(rig.host, device, 1);
      ASSERT_TRUE(eventually([&] { return rig.frames->count() == 1; }));
      play_far_end(*rig.echo_path, 30);
      rig.slot.set("USB Mic");
      device = "usb";
      ASSERT_TRUE(eventually([&] { return rig.host.playing_streams(device) == 1; }));
    }
    const std::size_t frames_before = rig.frames->count();
    push_frames(rig.host, device, 1);
    ASSERT_TRUE(eventually([&] { return rig.frames->count() == frames_before + 1; }));
    const auto module = rig.modules.created()[0];
    EXPECT_EQ(module->render_calls(), reopen ? 30 : 0);
    EXPECT_EQ(module->capture_calls(), reopen ? 1 + 30 + 1 : 1);
    EXPECT_EQ(rig.frame_count.load(), frames_before + 1) << "the silent frames are not sent";
  }
}

TEST(MicCaptureThread, EndsWhenTheSenderTaskHasGoneEvenWhileMuted) {
  for (bool muted : {false, true}) {
    SCOPED_TRACE(muted ? "muted" : "unmuted");
    MicThreadRig rig;
    rig.start();
    ASSERT_EQ(started_name(rig.start_result()), "Built-in Mic");
    rig.muted->store(muted);
    rig.frames->close();
    push_frames(rig.host, "builtin", 1);
    rig.thread.join();  // ends at its next frame, without the stop flag
    EXPECT_EQ(rig.host.live_streams("builtin"), 0u);
  }
}

// A DeepFilterNet stand-in that takes `cost` of (fake) time per frame.
class SlowSuppressor final : public platform::denoise::NoiseSuppressor {
 public:
  SlowSuppressor(audio::FakeClock& clock, std::chrono::microseconds cost)
      : clock_(clock), cost_(cost) {}
  platform::denoise::Status process(platform::denoise::NoisyFrame noisy,
                                    platform::denoise::EnhancedFrame enhanced) override {
    clock_.advance(cost_);
    std::copy(noisy.begin(), noisy.end(), enhanced.begin());
    return platform::denoise::Status::success();
  }

 private:
  audio::FakeClock& clock_;
  std::chrono::microseconds cost_;
};

TEST(MicCaptureThread, TooManySlowFramesDropDeepFilterOnceWithASuppressionEvent) {
  MicThreadRig rig;
  rig.deep_filter = [&rig] {
    return platform::denoise::SuppressorResult::success(
        std::make_unique<SlowSuppressor>(rig.clock, 9ms));
  };
  rig.start(SuppressionMode::kEnhanced);
  ASSERT_EQ(started_name(rig.start_result()), "Built-in Mic");
  push_frames(rig.host, "builtin", 49);
  ASSERT_TRUE(eventually([&] { return rig.frames->count() == 49; }));
  EXPECT_TRUE(rig.events_of("suppression").empty());
  push_frames(rig.host, "builtin", 1);
  ASSERT_TRUE(eventually([&] { return rig.events_of("suppression").size() == 1; }));
  EXPECT_EQ(rig.events_of("suppression")[0],
            nlohmann::json({{"type", "suppression"}, {"lighter", true}}));
  EXPECT_EQ(rig.slow.load(), 50u);
  EXPECT_GE(rig.longest_us.load(), 9000u);
  for (std::size_t sent = 50; sent < 650;) {  // in steps below the one-second backlog cap
    push_frames(rig.host, "builtin", 50);
    sent += 50;
    ASSERT_TRUE(eventually([&] { return rig.frames->count() == sent; }));
  }
  EXPECT_EQ(rig.events_of("suppression").size(), 1u);
  EXPECT_GT(rig.rnnoise.created()[0]->frames(), 0);
}

TEST(SlowFrameWindow, DowngradesOnlyWhenFiftySlowFramesFitInOneWindow) {
  struct Case {
    const char* what;
    std::uint32_t fast_first;
    std::uint32_t slow;
    std::uint32_t fast_after;
    int downgrades;
  };
  const Case cases[] = {
      {"50 slow at once", 0, 50, 0, 1},
      {"50 slow within the first 500", 450, 50, 0, 1},
      {"49 slow in 499, then a fast frame", 450, 49, 1, 0},
      {"49 slow, window restarts, 49 more", 451, 49, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlowFrameWindow window;
    int downgrades = 0;
    for (std::uint32_t i = 0; i < c.fast_first; ++i) downgrades += window.record(false) ? 1 : 0;
    for (std::uint32_t i = 0; i < c.slow; ++i) downgrades += window.record(true) ? 1 : 0;
    for (std::uint32_t i = 0; i < c.fast_after; ++i) downgrades += window.record(false) ? 1 : 0;
    if (std::string(c.what).find("49 more") != std::string::npos) {
      for (std::uint32_t i = 0; i < 49; ++i) downgrades += window.record(true) ? 1 : 0;
    }
    EXPECT_EQ(downgrades, c.downgrades);
  }
}

// While frame handling is stalled (here: the thread is held inside the frame sender), what
// waits beyond the device's largest block is cut to the backlog allowance; the oldest is dropped.
TEST(MicCaptureThread, CaptureBacklogIsCappedAtTheLargestBlockAndTheAllowance) {
  class GatedSender final : public FrameSender {
   public:
    bool send(std::vector<std::int16_t>) override {
      std::unique_lock lock(mutex);
      ++count;
      cv.notify_all();
      cv.wait(lock, [this] { return open; });
      return true;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int count = 0;
  };
  MicThreadRig rig;
  auto gated = std::make_shared<GatedSender>();
  rig.frames = nullptr;
  auto [sender, receiver] = start_reply_channel();
  MicThreadArgs args{.start_reply = std::move(sender),
                     .echo = EchoPath::create(SuppressionMode::kOff, false, rig.modules.factory()),
                     .device_events = rig.events,
                     .capture_device = rig.slot,
                     .stop = rig.stop,
                     .muted = rig.muted,
                     .frame_receiver_gone = [] { return false; },
                     .input_gain = audio::SharedF32(1.0f),
                     .gate_db = audio::SharedF32(-100.0f),
                     .counters = MicThreadCounters(),
                     .suppression_events = rig.events,
                     .frames = FrameSink(rig.events, gated)};
  audio::AudioDelays delays = short_waits();
  delays.capture_backlog = 200ms;
  MicThreadEnvironment environment{
      .host = rig.host, .clock = rig.clock, .delays = delays, .parts = {}};
  rig.thread = std::thread(mic_capture_thread, std::move(args), std::move(environment));
  ASSERT_TRUE(receiver.wait_for(2000ms).has_value());
  push_frames(rig.host, "builtin", 1);
  {
    std::unique_lock lock(gated->mutex);
    ASSERT_TRUE(gated->cv.wait_for(lock, 2s, [&] { return gated->count == 1; }));
  }
  push_frames(rig.host, "builtin", 300);  // 3 s while the thread is stalled
  {
    std::lock_guard lock(gated->mutex);
    gated->open = true;
  }
  gated->cv.notify_all();
  std::this_thread::sleep_for(300ms);
  rig.stop.set();
  rig.thread.join();
  std::lock_guard lock(gated->mutex);
  EXPECT_EQ(gated->count, 1 + 1 + 20);  // the stalled frame, one 10 ms block and 200 ms
}

}  // namespace
}  // namespace morvo::native_mic
