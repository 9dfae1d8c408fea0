// The playback output thread on the rig's sound server: two remote participants' tones, fed to
// the mixer as their readers would, are heard on the default sink's monitor at the levels their
// volumes give; and a wanted sink unplugged mid-call moves the sound to the default sink with a
// "device" event.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/recording_event_sink.h"
#include "platform/apm/fake/no_op_audio_processor.h"
#include "rig/private_pulse.h"
#include "rig/rig_env.h"
#include "rig/stream_latency.h"
#include "voice_engine/playback_output.h"

namespace morvo::voice_engine {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::run_command;

// Peak amplitude of the `hz` component of a recording (one Goertzel bin over whole cycles).
double tone_amplitude(std::span<const float> samples, double hz, double rate_hz) {
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    sum += double(samples[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(n) / rate_hz);
  }
  return 2.0 * std::abs(sum) / double(samples.size());
}

// The 100 ms of the recording where the `hz` tone is loudest (windows 50 ms apart; whole cycles
// of the tones used here): the sound server's buffer may still hold silence from the first
// callbacks, and a loaded machine lets a track run dry now and then, so a longer window seldom
// comes out whole.
std::span<const float> loudest_window(std::span<const float> samples, double hz) {
  constexpr std::size_t kWindow = 4'800;
  std::span<const float> best = samples.first(std::min(kWindow, samples.size()));
  double best_level = -1.0;
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += 2'400) {
    const double level = tone_amplitude(samples.subspan(at, kWindow), hz, 48000.0);
    if (level > best_level) {
      best_level = level;
      best = samples.subspan(at, kWindow);
    }
  }
  return best;
}

// Feeds tones to mixer tracks in real time, 10 ms frames, with 100 ms queued ahead, as the
// remote-track readers would.
class ToneFeeder {
 public:
  struct Voice {
    std::string sid;
    std::uint64_t id;
    double hz;
    double amplitude;
  };
  ToneFeeder(std::shared_ptr<PlaybackMixer> mixer, std::vector<Voice> voices)
      : mixer_(std::move(mixer)), voices_(std::move(voices)), thread_([this] { run(); }) {}
  ~ToneFeeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    std::vector<std::int16_t> frame(480);
    auto next = std::chrono::steady_clock::now();
    for (long step = 0; !stop_; ++step) {
      for (const Voice& v : voices_) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
          const double t = double(step * 480 + long(i)) / 48000.0;
          frame[i] = static_cast<std::int16_t>(
              std::lround(v.amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * v.hz * t)));
        }
        (void)mixer_->deliver_frame(v.sid, v.id, frame, 48000, 1, std::chrono::steady_clock::now());
      }
      if (step >= 10) {
        next += 10ms;
        std::this_thread::sleep_until(next);
      }
    }
  }
  std::shared_ptr<PlaybackMixer> mixer_;
  std::vector<Voice> voices_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Records `seconds` of the (stereo) sink's monitor and yields its left channel as 48 kHz floats.
// Recorded as the sink holds it: a mono recording would carry the server's own down-mix rule
// (PulseAudio averages the channels, PipeWire adds them over √2).
std::vector<float> record_monitor(const test::PrivatePulse& pulse, const std::string& sink,
                                  double seconds) {
  const auto raw = (pulse.dir() / ("rec-" + sink + ".raw")).string();
  ChildProcess rec({"parec", "--device=" + sink + ".monitor", "--rate=48000", "--channels=2",
                    "--format=float32le", "--raw", "--latency-msec=20"},
                   raw);
  // Until that much came, not for that long: on a loaded machine the recorder's stream may take
  // a second to start (PipeWire links it through its session manager).
  const auto wanted = static_cast<std::uintmax_t>(seconds * 48'000) * 2 * sizeof(float);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 5);
  std::error_code ignored;
  while (std::chrono::steady_clock::now() < limit &&
         !(std::filesystem::exists(raw, ignored) &&
           std::filesystem::file_size(raw, ignored) >= wanted))
    std::this_thread::sleep_for(50ms);
  rec.stop(SIGTERM);
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> interleaved(bytes.size() / sizeof(float));
  std::memcpy(interleaved.data(), bytes.data(), interleaved.size() * sizeof(float));
  std::vector<float> left;
  for (std::size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
  return left;
}

class PlaybackRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVO_RIG_OR_SKIP();
    ASSERT_EQ(pulse_.start(), "");
    host_ = platform::audio::create_audio_host("morvo-tests");
  }
  void TearDown() override {
    stop.set();
    if (thread_.joinable()) thread_.join();
  }
  void start() {
    thread_ = std::thread([this] {
      run_playback_output(
          PlaybackOutputArgs{events, mixer, output_gain, stop, device, echo},
          PlaybackEnvironment{*host_, audio::steady_clock(), {}, [this](const std::string& line) {
                                std::lock_guard lock(mutex_);
                                lines_.push_back(line);
                              }});
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  test::PrivatePulse pulse_;
  std::unique_ptr<platform::audio::AudioHost> host_;
  std::shared_ptr<audio::RecordingEventSink> events = std::make_shared<audio::RecordingEventSink>();
  std::shared_ptr<PlaybackMixer> mixer = std::make_shared<PlaybackMixer>();
  audio::SharedF32 output_gain{1.0f};
  audio::StopFlag stop;
  audio::DeviceSlot device;
  native_mic::EchoPath echo = native_mic::EchoPath::create(
      native_mic::SuppressionMode::kOff, false, [](const platform::apm::Config&) {
        return platform::apm::CreateResult::success(
            std::make_unique<platform::apm::NoOpAudioProcessor>());
      });
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(PlaybackRigTest, TwoParticipantsAreHeardAtTheirOwnVolumes) {
  mixer->set_participant_volume("eve", 0.5f);
  const auto bob = mixer->add_playback_track("TR_bob", "bob", false).value();
  const auto eve = mixer->add_playback_track("TR_eve", "eve", false).value();
  start();
  ToneFeeder feeder(mixer, {{"TR_bob", bob, 440.0, 0.3}, {"TR_eve", eve, 1000.0, 0.3}});
  std::this_thread::sleep_for(1s);  // the stream settles
  auto samples = record_monitor(pulse_, "spk", 2.0);
  ASSERT_GE(samples.size(), 48'000u);
  // 100 ms holds whole cycles of both tones.
  auto window = loudest_window(samples, 440.0);
  const double bob_level = tone_amplitude(window, 440.0, 48000.0);
  const double eve_level = tone_amplitude(window, 1000.0, 48000.0);
  std::printf("monitor: 440 Hz at %.4f, 1000 Hz at %.4f\n", bob_level, eve_level);
  EXPECT_NEAR(bob_level, 0.3, 0.015);
  EXPECT_NEAR(eve_level, 0.15, 0.01);
  // The stream's own latency reaches the statistics, on every server (PipeWire's lists say 0). The
  // rig's stream asks for 40 ms, and a stale timing update once read 220-670 ms.
  const auto latency = test::stream_latency_us(
      [&] { return static_cast<std::int64_t>(mixer->counters().device_latency_us.load()); });
  const auto latency_us = latency.median_us;
  std::printf("playback stream latency: median %.1f ms, highest %.1f ms\n",
              double(latency_us) / 1000.0, double(latency.highest_us) / 1000.0);
  EXPECT_GT(latency_us, 0);
  EXPECT_LT(latency_us, 150'000);
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(events->events().empty());
}

TEST_F(PlaybackRigTest, UnpluggingTheWantedSinkMovesTheCallToTheDefault) {
  auto module = run_command(
      "pactl load-module module-null-sink sink_name=usb rate=48000 channels=2 norewinds=1 "
      "sink_properties=device.description=USB_Speakers");
  ASSERT_EQ(module.exit_code, 0);
  device.set("USB_Speakers");
  const auto bob = mixer->add_playback_track("TR_bob", "bob", false).value();
  start();
  ToneFeeder feeder(mixer, {{"TR_bob", bob, 440.0, 0.3}});
  std::this_thread::sleep_for(500ms);
  auto on_usb = record_monitor(pulse_, "usb", 1.5);
  ASSERT_GE(on_usb.size(), 24'000u);
  EXPECT_NEAR(tone_amplitude(loudest_window(on_usb, 440.0), 440.0, 48000.0), 0.3, 0.02);

  ASSERT_EQ(run_command("pactl unload-module " + module.output.substr(0, module.output.find('\n')))
                .exit_code,
            0);
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (events->events().empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(events->events().size(), 1u);
  EXPECT_EQ(events->events()[0], (nlohmann::json{{"type", "device"},
                                                 {"kind", "output"},
                                                 {"previous", "USB_Speakers"},
                                                 {"name", "Test_Speakers"},
                                                 {"lost", true}}));
  std::this_thread::sleep_for(300ms);
  auto on_default = record_monitor(pulse_, "spk", 1.5);
  ASSERT_GE(on_default.size(), 24'000u);
  EXPECT_NEAR(tone_amplitude(loudest_window(on_default, 440.0), 440.0, 48000.0), 0.3, 0.02);
  for (const auto& line : lines()) EXPECT_EQ(line.rfind("voice playback error: ", 0), 0u) << line;
}

}  // namespace
}  // namespace morvo::voice_engine
