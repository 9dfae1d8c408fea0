// The playback output thread against a fake audio host (stands in for the sound server and its
// devices) on a fake clock (stands in for the steady clock: pauses and device checks take no
// real time). The test's own thread plays the device layer's stream thread by pulling buffers.
#include "voice_engine/playback_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/fake_clock.h"
#include "audio/recording_event_sink.h"
#include "platform/apm/fake/no_op_audio_processor.h"
#include "platform/audio/fake/fake_audio_host.h"

namespace morvo::voice_engine {
namespace {

using namespace std::chrono_literals;
using platform::audio::SampleFormat;
using platform::audio::StreamConfig;
using platform::audio::StreamError;
using platform::audio::StreamErrorKind;
using platform::audio::fake::FakeAudioHost;
using platform::audio::fake::FakeDevice;

// Builds a device by value, so a test can spoil its config or errors before giving it to the host.
// It is not made the default here: a test that wants it as the default calls set_default_output as
// well.
FakeDevice output_device(std::string id, std::string name,
                         StreamConfig config = {48000, 2, SampleFormat::F32}) {
  FakeDevice d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.can_play = true;
  d.config = config;
  return d;
}

// Waits (real time) until `done` holds; false after 10 s.
template <class Pred>
bool eventually(Pred done) {
  // Real time, not the fake clock: the thread under test is a real thread, so the test has to give
  // it actual time to run.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// One call's playback thread with everything it is handed.
class Harness {
 public:
  // An empty `wanted` leaves the choice to the system default. Suppression is off and the
  // processor does nothing, so `echo` is the one switch of the echo path that varies between
  // tests.
  explicit Harness(bool echo = false, std::optional<std::string> wanted = std::nullopt)
      : device(std::move(wanted)),
        echo_path(native_mic::EchoPath::create(
            native_mic::SuppressionMode::kOff, echo, [](const platform::apm::Config&) {
              return platform::apm::CreateResult::success(
                  std::make_unique<platform::apm::NoOpAudioProcessor>());
            })) {}
  // Joins in the destructor body, before any member is destroyed, because the thread uses nearly
  // all of them. It also covers a test left early by a failed ASSERT: destroying a std::thread
  // that is still joinable ends the process.
  ~Harness() { stop_and_join(); }

  // Tests set up the host, the mixer and the gain first where the thread must see them from its
  // first pass. The thread keeps `this`, so the harness must stay where it is until the join.
  void start() {
    thread = std::thread([this] {
      run_playback_output(PlaybackOutputArgs{events, mixer, output_gain, stop, device, echo_path},
                          PlaybackEnvironment{host, clock, {}, [this](const std::string& line) {
                                                // The callback runs on the output thread while the
                                                // test reads through printed(), so both sides take
                                                // the lock.
                                                std::lock_guard lock(mutex);
                                                lines.push_back(line);
                                              }});
    });
  }
  // May be called twice or without start(): after a join, or with no thread, joinable() is false.
  // Tests call it early to look at the state after the thread has ended, and the destructor then
  // calls it again.
  void stop_and_join() {
    stop.set();
    if (thread.joinable()) thread.join();
  }
  // Returns a copy taken under the lock, so the caller can go through the lines while the thread
  // may still add some.
  std::vector<std::string> printed() {
    std::lock_guard lock(mutex);
    return lines;
  }
  // Waits for exactly one playing stream on the device, up to the 10 s of eventually().
  bool playing_on(const std::string& id) {
    return eventually([&] { return host.playing_streams(id) == 1; });
  }
  // Queues n samples of one value on a new track of participant "bob".
  void feed(std::size_t n, std::int16_t value) {
    // The track is added by the first call and reused by later ones, so repeated feeds continue
    // one sound. At 48 kHz mono, 960 samples last 20 ms, which is two pulls of 480 frames.
    if (!track_id) track_id = mixer->add_playback_track("TR_1", "bob", false);
    std::vector<std::int16_t> samples(n, value);
    ASSERT_EQ(mixer->deliver_frame("TR_1", *track_id, samples, 48000, 1, {}),
              FrameDelivery::kQueued);
  }
  // Pulls one buffer of `frames` frames from the device's stream.
  template <class T>
  std::vector<T> pull(const std::string& id, std::size_t frames, std::size_t channels) {
    // Samples are interleaved, and T and `channels` must match the device's config. For example
    // 480 frames on 2 channels give 960 values, with frame f's channels at 2f and 2f + 1.
    std::vector<T> buffer(frames * channels);
    // An EXPECT, because ASSERT macros return without a value and cannot stand in a function that
    // returns the buffer.
    EXPECT_EQ(host.pull_output(id, std::as_writable_bytes(std::span(buffer))), 1u);
    return buffer;
  }
  // Counts what waits in the ring without taking anything out, so it can be read again with the
  // same result.
  std::size_t reference_samples() {
    std::lock_guard lock(echo_path.reverse_consumer->mutex);
    return echo_path.reverse_consumer->value.available();
  }
  // The echo statistics' frame counter: every open resets it, so a marker set here tells
  // whether the output was reopened since.
  void mark_echo_stats() {
    std::lock_guard lock(echo_path.stats->mutex);
    // Any value but 0 would do, since reopened_since_mark() looks for the 0 that an open leaves
    // behind. Mark only once the stream plays, or the first open itself would clear the marker.
    echo_path.stats->value.frame_counter = 7;
  }
  bool reopened_since_mark() {
    std::lock_guard lock(echo_path.stats->mutex);
    return echo_path.stats->value.frame_counter == 0;
  }

  FakeAudioHost host;
  audio::FakeClock clock;
  std::shared_ptr<audio::RecordingEventSink> events = std::make_shared<audio::RecordingEventSink>();
  std::shared_ptr<PlaybackMixer> mixer = std::make_shared<PlaybackMixer>();
  audio::SharedF32 output_gain{1.0f};
  audio::StopFlag stop;
  audio::DeviceSlot device;
  native_mic::EchoPath echo_path;
  std::optional<std::uint64_t> track_id;
  std::thread thread;
  // Guards `lines` only; the other shared members are not covered by it.
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST(PlaybackOutput, PlaysTheMixOnEveryChannelOfTheDefaultDevice) {
  Harness h;
  h.host.add_device(output_device("spk", "Speakers", {48000, 2, SampleFormat::I16}));
  h.host.set_default_output("spk");
  // Fed before the thread starts, so the samples wait in the mixer for the first pull. 16384 is
  // half of full scale, and 960 samples fill exactly the first two buffers.
  h.feed(960, 16384);
  h.start();
  ASSERT_TRUE(h.playing_on("spk"));
  auto first = h.pull<std::int16_t>("spk", 480, 2);  // faded in from 0
  EXPECT_EQ(first[0], 0);
  // Frame 240 is halfway through the 480-frame fade: 16384 * 240 / 480 = 8192. The next index is
  // the same frame's second channel, which must carry the same value.
  EXPECT_EQ(first[2 * 240], 8192);
  EXPECT_EQ(first[2 * 240 + 1], 8192);
  auto second = h.pull<std::int16_t>("spk", 480, 2);
  // These are interleaved positions: 0 and 1 are both channels of the first frame, 959 is the
  // second channel of the last one.
  for (std::size_t i : {0u, 1u, 500u, 959u}) EXPECT_EQ(second[i], 16384) << i;
  auto third = h.pull<std::int16_t>("spk", 480, 2);  // the mixer ran dry
  EXPECT_EQ(third[100], 0);
  EXPECT_TRUE(h.printed().empty());
}

TEST(PlaybackOutput, EveryFormatPlaysSilenceAndSaturatesAtFullScale) {
  // Expected samples are compared as raw bits widened to 64, so one table serves integers and
  // floats alike. Unsigned formats have their silence at the midpoint, and the float formats reach
  // full scale at 1.0.
  struct Case {
    SampleFormat format;
    std::size_t bytes;
    std::uint64_t silence;
    std::uint64_t full;
  };
  const Case cases[] = {
      {SampleFormat::I8, 1, 0, 0x7f},
      {SampleFormat::I16, 2, 0, 0x7fff},
      {SampleFormat::I24, 4, 0, 0x7fffff},  // not 0x800000, which a 24-bit device plays as -1.0
      {SampleFormat::I32, 4, 0, 0x7fffffff},
      {SampleFormat::I64, 8, 0, 0x7fffffffffffffff},
      {SampleFormat::U8, 1, 0x80, 0xff},
      {SampleFormat::U16, 2, 0x8000, 0xffff},
      {SampleFormat::U24, 4, 0x800000, 0xffffff},
      {SampleFormat::U32, 4, 0x80000000, 0xffffffff},
      {SampleFormat::U64, 8, 0x8000000000000000, 0xffffffffffffffff},
      {SampleFormat::F32, 4, 0, 0x3f800000},
      {SampleFormat::F64, 8, 0, 0x3ff0000000000000},
  };
  // A new harness for each format: the previous thread is joined and its host gone before the next
  // device is opened.
  for (const Case& c : cases) {
    Harness h;
    h.host.add_device(output_device("spk", "Speakers", {48000, 1, c.format}));
    h.host.set_default_output("spk");
    // 32767 is just under 1.0 as a float, so a gain of 2 takes it to nearly 2.0. Without clamping,
    // an integer format would overflow or wrap instead of giving `full`.
    h.output_gain.store(2.0f);  // drives the mix past full scale
    h.start();
    ASSERT_TRUE(h.playing_on("spk"));
    auto sample_at = [&](const std::vector<std::byte>& buffer, std::size_t frame) {
      // Starts at zero because the copy fills only the first c.bytes bytes; on a little-endian
      // machine those are the low ones. The 24-bit formats are read as 4 bytes, so their top byte
      // must be 0 too.
      std::uint64_t bits = 0;
      std::memcpy(&bits, buffer.data() + frame * c.bytes, c.bytes);
      return bits;
    };
    std::vector<std::byte> buffer(480 * c.bytes);
    ASSERT_EQ(h.host.pull_output("spk", buffer), 1u);
    // Nothing has been fed yet, so this buffer shows what the format plays for a mix of 0.
    EXPECT_EQ(sample_at(buffer, 100), c.silence) << audio::sample_format_name(c.format);
    h.feed(960, 32767);
    // The fade-in covers this whole buffer, so only the one after it can be compared with full
    // scale.
    ASSERT_EQ(h.host.pull_output("spk", buffer), 1u);  // faded in
    ASSERT_EQ(h.host.pull_output("spk", buffer), 1u);
    EXPECT_EQ(sample_at(buffer, 100), c.full) << audio::sample_format_name(c.format);
  }
}

TEST(PlaybackOutput, AFailingOpenIsReportedOncePerStreakAndRetried) {
  struct Case {
    const char* what;
    std::function<void(FakeDevice&)> spoil;  // null: no device at all
    std::string line;
  };
  // The last two lines also name the value that was left alone, from output_device's default
  // config: 2 channels with the zero rate, 48000 Hz with the zero channels.
  const std::vector<Case> cases = {
      {"no device", nullptr, "voice playback failed: no output device"},
      {"config", [](FakeDevice& d) { d.config_error = "config refused"; },
       "voice playback failed: config refused"},
      {"build", [](FakeDevice& d) { d.build_error = "build refused"; },
       "voice playback failed: build refused"},
      {"play", [](FakeDevice& d) { d.play_error = "start refused"; },
       "voice playback failed: start refused"},
      {"dsd", [](FakeDevice& d) { d.config.format = SampleFormat::DsdU8; },
       "voice playback failed: unsupported audio format DsdU8"},
      {"zero rate", [](FakeDevice& d) { d.config.sample_rate_hz = 0; },
       "voice playback failed: " + platform::audio::unusable_config_text("Speakers", 0, 2)},
      {"zero channels", [](FakeDevice& d) { d.config.channels = 0; },
       "voice playback failed: " + platform::audio::unusable_config_text("Speakers", 48000, 0)},
  };
  for (const Case& c : cases) {
    Harness h;
    // An empty function means the host gets no device at all, so there is nothing to open.
    if (c.spoil) {
      auto d = output_device("spk", "Speakers");
      c.spoil(d);
      h.host.add_device(d);
      h.host.set_default_output("spk");
    }
    h.start();
    // Sleeps on the fake clock are the sign that the thread has been through its pauses. Checking
    // the lines earlier could pass before a second report had a chance to appear.
    ASSERT_TRUE(eventually([&] { return h.clock.sleep_count() >= 5; }))
        << c.what;  // several retries
    EXPECT_EQ(h.printed(), std::vector<std::string>{c.line}) << c.what;
    // A working device now takes the place of the failing one, and the same thread must find it by
    // its own retries. The line count staying at 1 shows that recovery prints nothing.
    h.host.add_device(output_device("spk", "Speakers"));
    h.host.set_default_output("spk");
    ASSERT_TRUE(h.playing_on("spk")) << c.what;
    EXPECT_EQ(h.printed().size(), 1u) << c.what;
  }
}

TEST(PlaybackOutput, TheWantedDeviceUnpluggedMovesToTheDefaultWithALostDeviceEvent) {
  // The wanted device is given by its name, not by its id "usb".
  Harness h(false, "USB Headset");
  h.host.add_device(output_device("spk", "Speakers"));
  h.host.add_device(output_device("usb", "USB Headset"));
  h.host.set_default_output("spk");
  h.start();
  // The default is "spk", so playing on "usb" proves that the wanted name goes before the default.
  ASSERT_TRUE(h.playing_on("usb"));
  h.host.remove_device("usb");
  ASSERT_TRUE(h.playing_on("spk"));
  // Waited for separately, so the test does not depend on whether the event or the new stream
  // comes first.
  ASSERT_TRUE(eventually([&] { return h.events->events().size() == 1; }));
  EXPECT_EQ(h.events->events()[0], (nlohmann::json{{"type", "device"},
                                                   {"kind", "output"},
                                                   {"previous", "USB Headset"},
                                                   {"name", "Speakers"},
                                                   {"lost", true}}));
  // The stream's failure and the 2 s device check race to notice the removal: the line comes
  // only when the failure reached a stream that was still open.
  const auto printed = h.printed();
  EXPECT_LE(printed.size(), 1u);
  for (const auto& line : printed)
    EXPECT_EQ(line, "voice playback error: the audio device was removed");
}

TEST(PlaybackOutput, ANewSystemDefaultIsFollowedWithADeviceEventThatIsNotLost) {
  Harness h;
  h.host.add_device(output_device("spk", "Speakers"));
  h.host.add_device(output_device("hp", "Headphones"));
  h.host.set_default_output("spk");
  h.start();
  ASSERT_TRUE(h.playing_on("spk"));
  // "spk" stays plugged in, so only the change of default can move the sound; hence `lost` is
  // false in the event.
  h.host.set_default_output("hp");
  ASSERT_TRUE(h.playing_on("hp"));
  ASSERT_TRUE(eventually([&] { return h.events->events().size() == 1; }));
  EXPECT_EQ(h.events->events()[0], (nlohmann::json{{"type", "device"},
                                                   {"kind", "output"},
                                                   {"previous", "Speakers"},
                                                   {"name", "Headphones"},
                                                   {"lost", false}}));
  EXPECT_EQ(h.host.playing_streams("spk"), 0u);
  EXPECT_TRUE(h.printed().empty());
}

TEST(PlaybackOutput, TheUsersDeviceChoiceReopensWithoutADeviceEvent) {
  Harness h;
  h.host.add_device(output_device("spk", "Speakers"));
  h.host.add_device(output_device("hp", "Headphones"));
  h.host.set_default_output("spk");
  h.start();
  ASSERT_TRUE(h.playing_on("spk"));
  // Set while the thread is running, so the change has to be noticed during playback, without a
  // restart.
  h.device.set("Headphones");
  ASSERT_TRUE(h.playing_on("hp"));
  h.device.set("Not plugged in");  // resolves to the default
  ASSERT_TRUE(h.playing_on("spk"));
  // The new stream playing does not by itself prove that the old one is gone, so that is waited
  // for too.
  ASSERT_TRUE(eventually([&] { return h.host.playing_streams("hp") == 0; }));
  // An event that must not come needs time to be ruled out. The count is taken after the last
  // move, so the 100 further sleeps all belong to the settled state.
  const int sleeps = h.clock.sleep_count();
  ASSERT_TRUE(
      eventually([&] { return h.clock.sleep_count() > sleeps + 100; }));  // several device checks
  EXPECT_TRUE(h.events->events().empty());
}

TEST(PlaybackOutput, OnlyUnrecoverableStreamErrorsAreReportedAndReopenTheOutput) {
  Harness h;
  h.host.add_device(output_device("spk", "Speakers"));
  h.host.set_default_output("spk");
  h.start();
  ASSERT_TRUE(h.playing_on("spk"));
  // The output reopens on the same device, so one playing stream looks the same before and after.
  // The marker tells the two apart.
  h.mark_echo_stats();
  for (auto kind :
       {StreamErrorKind::RouteChanged, StreamErrorKind::RealtimeDenied, StreamErrorKind::Xrun}) {
    h.host.raise_error("spk", StreamError{kind, "recoverable"}, false);
  }
  // Gives the thread 100 more sleeps to act on the three errors before the test claims that it
  // ignored them.
  const int sleeps = h.clock.sleep_count();
  ASSERT_TRUE(eventually([&] { return h.clock.sleep_count() > sleeps + 100; }));
  EXPECT_FALSE(h.reopened_since_mark());
  EXPECT_TRUE(h.printed().empty());
  h.host.raise_error("spk", StreamError{StreamErrorKind::Other, "underlying failure"}, false);
  ASSERT_TRUE(eventually([&] { return h.reopened_since_mark(); }));
  ASSERT_TRUE(h.playing_on("spk"));
  EXPECT_EQ(h.printed(), std::vector<std::string>{"voice playback error: underlying failure"});
  EXPECT_TRUE(h.events->events().empty());  // the same device: nothing to tell
}

TEST(PlaybackOutput, TheEchoReferenceIsFedOnlyWithEchoCancellationOn) {
  for (const bool echo : {false, true}) {
    Harness h(echo);
    // At 44100 Hz a pull of 441 frames is 10 ms, the time of 480 samples at 48 kHz. The device's
    // buffers thus differ in length from the reference's 480-sample steps.
    h.host.add_device(output_device("spk", "Speakers", {44100, 2, SampleFormat::F32}));
    h.host.set_default_output("spk");
    // 100 ms of sound for 20 ms of pulls, so the mix cannot run dry during the test.
    h.feed(4800, 1000);
    h.start();
    ASSERT_TRUE(h.playing_on("spk"));
    (void)h.pull<float>("spk", 441, 2);
    (void)h.pull<float>("spk", 441, 2);
    const std::size_t queued = h.reference_samples();
    if (echo) {
      EXPECT_GT(queued, 0u);
      // A remainder would mean that part of a step had been queued.
      EXPECT_EQ(queued % 480, 0u);  // whole steps only
    } else {
      EXPECT_EQ(queued, 0u);
    }
  }
}

TEST(PlaybackOutput, AFullReferenceRingSkipsTheWholeStepAndPlaybackGoesOn) {
  Harness h(true);
  h.host.add_device(output_device("spk", "Speakers", {48000, 1, SampleFormat::F32}));
  h.host.set_default_output("spk");
  {
    std::lock_guard lock(h.echo_path.reverse_producer->mutex);
    // Leaves room for 100 samples, less than one step of 480, so no step can fit. The block then
    // ends, which frees the lock before the output starts.
    for (std::size_t i = 0; i < native_mic::kReverseRingSamples - 100; ++i) {
      ASSERT_TRUE(h.echo_path.reverse_producer->value.push(0));
    }
  }
  h.feed(960, 16384);
  h.start();
  ASSERT_TRUE(h.playing_on("spk"));
  (void)h.pull<float>("spk", 480, 1);
  auto out = h.pull<float>("spk", 480, 1);
  // The first buffer held the fade-in; in the second, 16384 / 32768 gives 0.5, so playback did not
  // suffer from the full ring.
  EXPECT_FLOAT_EQ(out[10], 0.5f);
  // The count has not moved: had part of a step been written, the 100 free places would have been
  // used up.
  EXPECT_EQ(h.reference_samples(), native_mic::kReverseRingSamples - 100);
}

TEST(PlaybackOutput, TrackChangesAreAppliedWhileNoDevicePlays) {
  Harness h;
  // Replaced before start(), because the thread takes h.mixer when it begins to run.
  h.mixer = std::make_shared<PlaybackMixer>([](const std::string&) {});  // refusals are expected
  h.start();
  ASSERT_TRUE(eventually([&] { return !h.printed().empty(); }));  // failing: no device
  // Three command rings' worth of tracks. The ring may be full for a moment (the thread need not
  // run between two additions), but only an output thread that applies the changes while it
  // waits for a device ever makes room again.
  for (std::size_t t = 0; t < 3 * PlaybackMixer::kCommandRingEntries; ++t) {
    const std::string sid = "TR_" + std::to_string(t);
    // The result is empty while the ring is full, and eventually() then tries the same sid again.
    // Each sid is new, so every success adds one more track.
    ASSERT_TRUE(eventually([&] { return h.mixer->add_playback_track(sid, "bob", false); }))
        << "track " << t;
  }
  // More tracks are sent than the mixer holds, so the count settles at its limit. It is waited for
  // because the thread applies the last changes after the loop has queued them.
  EXPECT_TRUE(eventually([&] { return h.mixer->mixing_tracks() == PlaybackMixer::kMaxMixTracks; }));
}

TEST(PlaybackOutput, TheStopFlagEndsTheThreadAndReleasesTheStream) {
  {
    Harness h;
    // With the flag set before the thread begins, it must end without a single sleep, even though
    // there is no device and it would otherwise pause and retry.
    h.stop.set();
    h.start();
    h.stop_and_join();
    EXPECT_EQ(h.clock.sleep_count(), 0);
  }
  Harness h;
  h.host.add_device(output_device("spk", "Speakers"));
  h.host.set_default_output("spk");
  h.start();
  ASSERT_TRUE(h.playing_on("spk"));
  h.stop_and_join();
  // Read after the join, so the stream must have been released by the time the thread ended, not
  // some time later.
  EXPECT_EQ(h.host.live_streams("spk"), 0u);
  // Stopped while playing, the thread ends with the stream: it never waits out the pause kept
  // for reopening a device, which held every hang-up and every exit during a call.
  EXPECT_LT(h.clock.longest_sleep(), audio::AudioDelays{}.reopen_pause);
}

}  // namespace
}  // namespace morvo::voice_engine
