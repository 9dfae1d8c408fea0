// The fake audio host keeps the real layer's rules, since every device-loop test stands on it:
// the same error texts at each injection point, unplugging ends streams and releases their
// callbacks, and no callback runs after a stream is destroyed.

#include "platform/audio/fake/fake_audio_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace morvo::platform::audio::fake {
namespace {

// Stereo 16-bit at 44.1 kHz on purpose: it differs from speakers() in rate and format, and its
// numbers reappear in the error texts below, such as "44100 Hz, 0 channels". Passing std::nullopt
// as the name makes a device whose name cannot be read.
FakeDevice mic(std::string id = "mic", std::optional<std::string> name = "Desk Mic") {
  FakeDevice d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.can_capture = true;
  d.config = {44'100, 2, SampleFormat::I16};
  return d;
}

FakeDevice speakers() {
  FakeDevice d;
  d.id = "spk";
  d.name = "Speakers";
  d.can_play = true;
  d.config = {48'000, 2, SampleFormat::F32};
  return d;
}

TEST(FakeAudioHostTest, ListsDevicesByDirectionWithUnreadableNamesAndDefaults) {
  FakeAudioHost host;
  host.add_device(mic());
  host.add_device(mic("usb", std::nullopt));
  host.add_device(speakers());
  host.set_default_input("usb");
  host.set_default_output("spk");

  auto inputs = host.input_devices();
  ASSERT_TRUE(inputs.ok());
  ASSERT_EQ(inputs.value().size(), 2u);
  EXPECT_EQ(inputs.value()[0].name, "Desk Mic");
  // A device with an unreadable name still takes its place in the list; it is not dropped or given
  // a substitute name.
  EXPECT_EQ(inputs.value()[1].name, std::nullopt);
  EXPECT_EQ(host.default_input_device()->id, "usb");
  EXPECT_EQ(host.default_output_device()->name, "Speakers");

  // "usb" was the default, so the default becomes empty although "mic" is still plugged in: the
  // host does not fall back to another device.
  host.remove_device("usb");
  EXPECT_EQ(host.default_input_device(), std::nullopt) << "an unplugged default is no default";
  host.set_list_error("server gone");
  auto failed = host.output_devices();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "server gone");
}

TEST(FakeAudioHostTest, FailsAtEachInjectionPointWithTheLayersTexts) {
  // The texts follow the order of use: read the configuration, build, play. A device can fail at
  // one step and pass another: bad_config fails when its configuration is read, yet builds,
  // because the build is handed the configuration directly.
  struct Case {
    const char* what;
    FakeDevice device;
    bool ask_input;
    std::string config_text;  // empty: reading the configuration succeeds
    std::string build_text;   // empty: building succeeds
    std::string play_text;    // empty: playing succeeds
  };
  // Both zero cases change one field of a working microphone, so the text must show the bad number
  // beside the good one: "0 Hz, 2 channels" here, "44100 Hz, 0 channels" for the next.
  FakeDevice zero_rate = mic();
  zero_rate.config.sample_rate_hz = 0;
  FakeDevice zero_channels = mic();
  zero_channels.config.channels = 0;
  FakeDevice bad_config = mic();
  bad_config.config_error = "The requested device is no longer available.";
  FakeDevice bad_build = mic();
  bad_build.build_error = "Exclusive mode";
  FakeDevice bad_play = mic();
  bad_play.play_error = "device busy";
  const Case cases[] = {
      {"speakers asked for input", speakers(), true, std::string(kNoInputText),
       std::string(kNoInputText), ""},
      {"microphone asked for output", mic(), false, std::string(kNoOutputText),
       std::string(kNoOutputText), ""},
      {"rate 0", zero_rate, true,
       "audio device Desk Mic reports an unusable configuration: 0 Hz, 2 channels",
       "audio device Desk Mic reports an unusable configuration: 0 Hz, 2 channels", ""},
      {"0 channels", zero_channels, true,
       "audio device Desk Mic reports an unusable configuration: 44100 Hz, 0 channels",
       "audio device Desk Mic reports an unusable configuration: 44100 Hz, 0 channels", ""},
      {"configuration error", bad_config, true, "The requested device is no longer available.", "",
       ""},
      {"build error", bad_build, true, "", "Exclusive mode", ""},
      {"play error", bad_play, true, "", "", "device busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAudioHost host;
    host.add_device(c.device);
    // Made by hand rather than taken from a device list, so that speakers can be asked for input
    // and a microphone for output, which the lists by direction would not offer.
    const Device device{c.device.id, c.device.name, c.device.can_capture, c.device.can_play};
    auto config =
        c.ask_input ? host.default_input_config(device) : host.default_output_config(device);
    EXPECT_EQ(config.ok() ? "" : config.error().text, c.config_text);

    // The data callback captures a copy of this token. Once the test drops its own copy, the weak
    // pointer tells whether something still holds the callback.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    auto stream = c.ask_input ? host.build_input_stream(
                                    device, c.device.config, [token](const InputBlock&) {}, nullptr)
                              : host.build_output_stream(
                                    device, c.device.config, [token](OutputBlock&) {}, nullptr);
    token.reset();
    EXPECT_EQ(stream.ok() ? "" : stream.error().text, c.build_text);
    if (!stream.ok()) {
      EXPECT_TRUE(held.expired()) << "a failed build keeps its callbacks";
      // Nothing to play after a failed build; the cases that fail here leave play_text empty.
      continue;
    }
    auto played = stream.value()->play();
    EXPECT_EQ(played.ok() ? "" : played.error().text, c.play_text);
  }
}

TEST(FakeAudioHostTest, UnplugEndsRunningStreamsAndReplugServesNewOnes) {
  FakeAudioHost host;
  host.add_device(mic());
  // The first add_device came before the watch and is not counted. Unplugging makes it 1 and
  // plugging in again makes it 2, which is the number checked near the end.
  int changes = 0;
  auto watch = host.watch_devices([&] { ++changes; });
  // A copy, kept across the unplugging: the second stream is built from this same value once the
  // device is back.
  const Device device = *host.input_devices().value().begin();

  int blocks = 0;
  // This vector and the block counter are plain variables read right after the host calls, so the
  // test relies on the fake running its callbacks before push_samples, raise_error and
  // remove_device return.
  std::vector<StreamError> errors;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  auto stream = host.build_input_stream(
      device, {44'100, 2, SampleFormat::I16},
      [&blocks, token](const InputBlock& b) { blocks += int(b.sample_count()); },
      [&](const StreamError& e) { errors.push_back(e); });
  // From here on the stream's callback is the sole owner of the token, so its expiry below means
  // that the callback was let go.
  token.reset();
  ASSERT_TRUE(stream.ok());
  const std::vector<std::int16_t> four = {1, 2, 3, 4};
  EXPECT_EQ(host.push_samples<std::int16_t>("mic", four), 0u)
      << "a stream that was not started gets nothing";
  ASSERT_TRUE(stream.value()->play().ok());
  // The result is the number of streams the samples reached: 0 before play(), 1 after it.
  EXPECT_EQ(host.push_samples<std::int16_t>("mic", four), 1u);
  EXPECT_EQ(blocks, 4);

  // This leaves one entry in errors, so the removal below must add exactly one more, found at
  // index 1.
  EXPECT_EQ(host.raise_error("mic", {StreamErrorKind::Xrun, "overrun"}, false), 1u);
  EXPECT_EQ(host.playing_streams("mic"), 1u) << "a recoverable error leaves the stream running";

  host.remove_device("mic");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].kind, StreamErrorKind::Other);
  EXPECT_EQ(errors[1].text, FakeAudioHost::kDeviceRemovedText);
  EXPECT_TRUE(held.expired()) << "the ended stream still holds its callbacks";
  // Unplugging ends the stream but does not destroy it: it counts as live for as long as the test
  // keeps the handle, though it no longer plays.
  EXPECT_EQ(host.live_streams("mic"), 1u);
  EXPECT_EQ(host.playing_streams("mic"), 0u);
  stream.value().reset();
  EXPECT_EQ(host.live_streams("mic"), 0u);

  // Plugged in under the same id, which is what lets the old Device value open a stream again.
  host.add_device(mic());
  EXPECT_EQ(changes, 2);
  auto again = host.build_input_stream(
      device, {44'100, 2, SampleFormat::I16}, [&](const InputBlock&) { ++blocks; }, nullptr);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again.value()->play().ok());
  EXPECT_EQ(host.push_samples<std::int16_t>("mic", four), 1u);
  watch.reset();
  // Changes the host's state once more after the watch is gone; the count has to stay at 2.
  host.set_default_input("mic");
  EXPECT_EQ(changes, 2) << "a destroyed watch was called";
}

// Destruction on one thread while another pumps: once the destructor returns, the callback never
// runs again.
TEST(FakeAudioHostTest, NoCallbackRunsAfterTheStreamIsDestroyed) {
  FakeAudioHost host;
  host.add_device(speakers());
  const Device device = host.output_devices().value().front();
  std::atomic<bool> destroyed{false};
  std::atomic<int> late_calls{0};
  auto stream = host.build_output_stream(
      device, {48'000, 2, SampleFormat::F32},
      [&](OutputBlock&) {
        // The flag is set after the destructor has returned, so a callback that finds it set
        // started too late.
        if (destroyed.load()) ++late_calls;
        std::this_thread::yield();
      },
      nullptr);
  // Checked before the pump thread exists: a failed ASSERT returns from the test, and destroying a
  // std::thread that is still joinable ends the whole program.
  ASSERT_TRUE(stream.ok() && stream.value()->play().ok());
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    // 64 bytes are 8 frames of stereo F32, small enough to keep the callbacks coming in quick
    // succession.
    std::vector<std::byte> buffer(64);
    while (!stop.load()) host.pull_output("spk", buffer);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The pump is still pulling at this moment, so destruction may meet a callback in progress.
  stream.value().reset();
  destroyed = true;
  // Keeps the pump going after the destruction, to give a late callback the time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  // The pump uses host, stop and buffers of its own; it has to end before the locals it refers to
  // go out of scope.
  pump.join();
  EXPECT_EQ(late_calls.load(), 0);
}

}  // namespace
}  // namespace morvo::platform::audio::fake
