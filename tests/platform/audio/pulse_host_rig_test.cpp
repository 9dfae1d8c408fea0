// The PulseAudio backend against the rig's private sound server: device lists, defaults, a known
// tone captured from the virtual microphone, a tone played into a null sink and recorded from its
// monitor, and devices removed under running streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_host.h"
#include "rig/private_pulse.h"
#include "rig/rig_env.h"
#include "rig/stream_latency.h"
#include "rig/tone.h"

namespace morvo::platform::audio {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::eventually;
using test::run_command;

// Keeps order and length, with a placeholder for a name that could not be read, so comparing
// against a list of names checks the number and order of the devices too.
std::vector<std::string> names_of(const std::vector<Device>& devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.name.value_or("<unreadable>"));
  return names;
}

// A failed listing and a missing device both give nullopt. A device without a readable name never
// matches.
std::optional<Device> find_named(const Result<std::vector<Device>>& devices,
                                 const std::string& name) {
  if (!devices.ok()) return std::nullopt;
  for (const auto& d : devices.value()) {
    if (d.name == name) return d;
  }
  return std::nullopt;
}

// First-channel samples of a captured block as floats (test-side decoder of the formats the
// server carries).
void append_first_channel(const InputBlock& block, std::vector<float>& out) {
  // sample_count() counts the samples of all channels together, so stepping by the channel count
  // lands on the first channel of each frame: in stereo i is 0, 2, 4, and an I16 sample lies at
  // byte 2 * i.
  const std::size_t n = block.sample_count();
  const std::byte* p = block.bytes.data();
  for (std::size_t i = 0; i < n; i += block.channels) {
    float v = 0.0f;
    switch (block.format) {
      case SampleFormat::U8:
        // Unsigned with silence at 128: 128 gives 0.0, 0 gives -1.0 and 192 gives 0.5.
        v = (float(std::to_integer<std::uint8_t>(p[i])) - 128.0f) / 128.0f;
        break;
      case SampleFormat::I16: {
        std::int16_t x;
        std::memcpy(&x, p + 2 * i, 2);
        v = x / 32768.0f;
        break;
      }
      // Taken as it comes: the layer promises sign-extended 24-bit values.
      case SampleFormat::I24: {
        // Four bytes are read but the scale is 2^23. Without the sign extension, -1 would arrive
        // as 0x00FFFFFF and come out near +2.0 instead of just below zero, so a broken promise
        // shows in the measured amplitude.
        std::int32_t x;
        std::memcpy(&x, p + 4 * i, 4);
        v = float(x) / 8388608.0f;
        break;
      }
      case SampleFormat::I32: {
        std::int32_t x;
        std::memcpy(&x, p + 4 * i, 4);
        v = float(double(x) / 2147483648.0);
        break;
      }
      case SampleFormat::F32:
        std::memcpy(&v, p + 4 * i, 4);
        break;
      // A format not handled above adds 0.0 for each frame, which the tone checks would then see
      // as silence.
      default:
        break;
    }
    out.push_back(v);
  }
}

// The layer's sample format for pactl's name of it.
SampleFormat format_named(const std::string& name) {
  if (name == "u8") return SampleFormat::U8;
  if (name == "s16le") return SampleFormat::I16;
  // 24-bit samples in 32-bit containers, which is why the decoder above steps four bytes for I24.
  if (name == "s24-32le") return SampleFormat::I24;
  if (name == "s32le") return SampleFormat::I32;
  if (name == "float32le") return SampleFormat::F32;
  // ADD_FAILURE rather than a fatal check, since fatal checks need a function that returns void.
  // F64 is then returned as a format this server does not carry, so the caller's comparison fails
  // as well.
  ADD_FAILURE() << "the server reports a format the rig does not know: " << name;
  return SampleFormat::F64;
}

class PulseHostRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVO_RIG_OR_SKIP();
    // start() returns the reason it failed, empty on success. A fatal failure here keeps the test
    // body from running, so the tests may use host_ without checking it.
    const std::string failed = pulse_.start();
    ASSERT_EQ(failed, "");
    dir_ = pulse_.dir();
    // Created after the private server has started, so that there is a server for it to talk to.
    host_ = create_audio_host("morvo-tests");
  }

  test::PrivatePulse pulse_;  // outlives the host: declared first
  std::filesystem::path dir_;
  std::unique_ptr<AudioHost> host_;
};

TEST_F(PulseHostRigTest, ListsSinksAndNonMonitorSourcesByDescription) {
  auto outputs = host_->output_devices();
  ASSERT_TRUE(outputs.ok()) << outputs.error().text;
  auto inputs = host_->input_devices();
  ASSERT_TRUE(inputs.ok()) << inputs.error().text;

  // Compared as whole vectors: an extra device or another order fails too. Mic_Feed is the sink
  // whose sound the virtual microphone delivers.
  EXPECT_EQ(names_of(outputs.value()), (std::vector<std::string>{"Test_Speakers", "Mic_Feed"}));
  // The two sink monitors are sources too, but no microphone.
  EXPECT_EQ(names_of(inputs.value()), (std::vector<std::string>{"Virtual_Mic"}));
  for (const auto& d : outputs.value()) EXPECT_TRUE(d.can_play && !d.can_capture) << d.id;
  for (const auto& d : inputs.value()) EXPECT_TRUE(d.can_capture && !d.can_play) << d.id;
}

TEST_F(PulseHostRigTest, DefaultDevicesAndTheirConfigurations) {
  auto out = host_->default_output_device();
  auto in = host_->default_input_device();
  ASSERT_TRUE(out && in);
  EXPECT_EQ(out->name, "Test_Speakers");
  EXPECT_EQ(in->name, "Virtual_Mic");

  // The devices' own configurations, as the server reports them: the rig makes them 48 kHz,
  // stereo speakers and a mono microphone; the sample format is the server's choice.
  auto out_config = host_->default_output_config(*out);
  auto in_config = host_->default_input_config(*in);
  ASSERT_TRUE(out_config.ok() && in_config.ok());
  // The expected format is asked of the server by another route than the host under test, so the
  // comparison does not depend on which format the server picked.
  const auto spk = test::device_spec("sinks", "spk");
  const auto vmic = test::device_spec("sources", "vmic");
  ASSERT_TRUE(spk && vmic);
  EXPECT_EQ(out_config.value(), (StreamConfig{48'000, 2, format_named(spk->format)}));
  EXPECT_EQ(in_config.value(), (StreamConfig{48'000, 1, format_named(vmic->format)}));

  // Asking the wrong direction gives the layer's texts.
  auto wrong_in = host_->default_input_config(*out);
  auto wrong_out = host_->default_output_config(*in);
  // Both have to fail before either error() may be read.
  ASSERT_FALSE(wrong_in.ok() || wrong_out.ok());
  EXPECT_EQ(wrong_in.error().text, kNoInputText);
  EXPECT_EQ(wrong_out.error().text, kNoOutputText);
}

TEST_F(PulseHostRigTest, RefusesStreamsItCannotOpen) {
  auto speakers = host_->default_output_device();
  ASSERT_TRUE(speakers);
  // Marked as able to play, so it passes for an output and is refused because the server has no
  // such sink, not because of its direction.
  Device missing{"no_such_sink", "Nowhere", false, true};
  struct Case {
    const char* what;
    Device device;
    StreamConfig config;
    std::string text;
  } cases[] = {
      {"zero rate",
       *speakers,
       {0, 2, SampleFormat::F32},
       "audio device Test_Speakers reports an unusable configuration: 0 Hz, 2 channels"},
      {"zero channels",
       *speakers,
       {48'000, 0, SampleFormat::F32},
       "audio device Test_Speakers reports an unusable configuration: 48000 Hz, 0 channels"},
      {"format the server lacks",
       *speakers,
       {48'000, 2, SampleFormat::F64},
       "the audio server cannot carry sample format F64"},
      {"device gone",
       missing,
       {48'000, 2, SampleFormat::F32},
       "audio device Nowhere is not available"},
  };
  for (const auto& c : cases) {
    bool released = false;
    // The deleter runs when the last copy of the token goes. The callback holds one copy and the
    // test another; after the test's reset, released is true only if the failed build let its
    // callback go.
    auto token = std::shared_ptr<int>(new int(0), [&](int* p) {
      released = true;
      delete p;
    });
    auto stream = host_->build_output_stream(
        c.device, c.config, [token](OutputBlock&) {}, [](const StreamError&) {});
    token.reset();
    ASSERT_FALSE(stream.ok()) << c.what;
    EXPECT_EQ(stream.error().text, c.text) << c.what;
    EXPECT_TRUE(released) << c.what << ": callbacks of a failed build are released";
  }
}

// One tone played into the microphone feed, captured at once by streams of several formats.
TEST_F(PulseHostRigTest, CapturesAKnownToneFromTheVirtualMicrophone) {
  const auto wav = (dir_ / "tone.wav").string();
  // A full-scale sine times 0.5 gives the amplitude of 0.5 at 1000 Hz that is measured below.
  ASSERT_EQ(
      run_command("sox -n -r 48000 -c 1 -b 16 " + wav + " synth 2.5 sine 1000 vol 0.5").exit_code,
      0);
  auto mic = host_->default_input_device();
  ASSERT_TRUE(mic);

  const SampleFormat formats[] = {SampleFormat::I16, SampleFormat::F32, SampleFormat::I32,
                                  SampleFormat::I24, SampleFormat::U8};
  // The mutex and the atomic make this type immovable, so the vector holds pointers. That also
  // keeps each Capture at a fixed address while the vector grows, which the callbacks' references
  // need.
  struct Capture {
    std::mutex mutex;
    std::vector<float> samples;
    std::atomic<int> errors{0};
  };
  std::vector<std::unique_ptr<Capture>> captures;
  // Declared after captures and so destroyed before it: if an ASSERT leaves the test early, the
  // streams stop before the buffers they write to are gone.
  std::vector<std::unique_ptr<Stream>> streams;
  for (SampleFormat format : formats) {
    auto& capture = *captures.emplace_back(std::make_unique<Capture>());
    // Room for 4 s of mono samples, more than the 2.5 s tone and the pauses around it are meant to
    // take, so that the callback need not reallocate while audio is arriving.
    capture.samples.reserve(48'000 * 4);
    auto stream = host_->build_input_stream(
        *mic, {48'000, 1, format},
        [&capture](const InputBlock& block) {
          std::lock_guard lock(capture.mutex);
          append_first_channel(block, capture.samples);
        },
        [&capture](const StreamError& e) {
          // Just the errors that end a stream are counted; a recoverable one such as Xrun may
          // happen on a loaded machine, and the search for an unbroken stretch copes with its gap.
          if (e.kind == StreamErrorKind::Other) ++capture.errors;
        });
    ASSERT_TRUE(stream.ok()) << sample_format_name(format) << ": " << stream.error().text;
    auto played = stream.value()->play();
    ASSERT_TRUE(played.ok()) << played.error().text;
    streams.push_back(std::move(stream.value()));
  }

  // Started after the captures are playing, so the recordings hold the beginning of the tone.
  ChildProcess player({"paplay", "--device=micfeed", wav});
  ASSERT_TRUE(player.started());
  EXPECT_EQ(player.wait(), 0);
  // Lets the last of the tone, still on its way through the server's buffers, reach the captures.
  std::this_thread::sleep_for(200ms);
  streams.clear();  // stops every capture: the vectors are ours alone from here on

  for (std::size_t i = 0; i < captures.size(); ++i) {
    const auto& samples = captures[i]->samples;
    const char* name = sample_format_name(formats[i]).data();
    EXPECT_EQ(captures[i]->errors.load(), 0) << name;
    // The threshold is half the tone's amplitude of 0.5.
    auto onset = test::tone_onset(samples, 0.25f);
    ASSERT_TRUE(onset) << name << ": no tone in " << samples.size() << " samples";
    const std::size_t start = *onset + 4'800;  // skip the first 100 ms
    // The tone lasts 2.5 s, so after the 100 ms skipped there is ample room for the 48,000 samples
    // examined.
    ASSERT_GE(samples.size(), start + 48'000) << name << ": less than a second of tone";
    // Measured where the tone came unbroken, at least 0.25 s of it: on a loaded machine the
    // server's own mix may miss a period (PipeWire's graph: one quantum of 5.33 ms), which every
    // capture then shows as the same silent gap.
    const auto unbroken =
        test::longest_unbroken(std::span<const float>(samples).subspan(start, 48'000), 0.02f, 8);
    ASSERT_GE(unbroken.size(), 12'000u) << name << ": broken up by dropouts";
    auto tone = test::measure_tone(unbroken, 48'000);
    std::printf("captured %s: %.3f Hz, amplitude %.4f over %zu unbroken samples\n", name,
                tone.frequency_hz, tone.amplitude, unbroken.size());
    EXPECT_NEAR(tone.frequency_hz, 1000.0, 1.0) << name;
    // Wide enough for the coarsest format: one U8 step is 1/128, about 0.008.
    EXPECT_NEAR(tone.amplitude, 0.5, 0.02) << name;
  }
}

TEST_F(PulseHostRigTest, PlaysIntoANullSinkRecordedFromItsMonitor) {
  auto speakers = host_->default_output_device();
  ASSERT_TRUE(speakers);
  // Both formats record to the same path, one after the other; each round ends its recorder before
  // it reads the file.
  for (SampleFormat format : {SampleFormat::F32, SampleFormat::I16}) {
    SCOPED_TRACE(std::string(sample_format_name(format)));
    const auto raw = (dir_ / "monitor.raw").string();
    ChildProcess recorder({"parecord", "--device=spk.monitor", "--raw", "--format=float32le",
                           "--rate=48000", "--channels=2", "--latency-msec=20"},
                          raw);
    ASSERT_TRUE(recorder.started());
    // Gives the recorder time to be running, so the recording starts with silence and the onset of
    // the tone can be found in it.
    std::this_thread::sleep_for(300ms);

    // 440 Hz at amplitude 0.25 on both channels, generated in the callback.
    double phase = 0.0;
    std::atomic<std::size_t> frames_played{0};
    auto stream = host_->build_output_stream(
        *speakers, {48'000, 2, format},
        [&](OutputBlock& block) {
          // Two channels, so a block of 960 samples holds 480 frames.
          const std::size_t frames = block.sample_count() / 2;
          for (std::size_t f = 0; f < frames; ++f) {
            const double v = 0.25 * std::sin(phase);
            // The phase lives outside the callback, so the sine runs on across block borders;
            // starting again at 0 in each block would add jumps and spoil the measured frequency.
            phase += 2.0 * std::numbers::pi * 440.0 / 48'000.0;
            for (std::size_t ch = 0; ch < 2; ++ch) {
              const std::size_t i = 2 * f + ch;
              if (block.format == SampleFormat::F32) {
                const float x = float(v);
                std::memcpy(block.bytes.data() + 4 * i, &x, 4);
              } else {
                // The peak becomes round(0.25 * 32767) = 8192, which is 0.25 again once read
                // against 32768.
                const auto x = static_cast<std::int16_t>(std::lround(v * 32767.0));
                std::memcpy(block.bytes.data() + 2 * i, &x, 2);
              }
            }
          }
          frames_played += frames;
        },
        [](const StreamError&) {});
    ASSERT_TRUE(stream.ok()) << stream.error().text;
    EXPECT_FALSE(stream.value()->latency()) << "a latency before the stream plays";
    ASSERT_TRUE(stream.value()->play().ok());
    // Waits for 72,000 frames, 1.5 s. That leaves a margin over the 100 ms skipped and the 24,000
    // frames required below, even with some of the sound still in the buffers when the stream
    // ends.
    EXPECT_TRUE(eventually([&] { return frames_played.load() >= 48'000 * 3 / 2; }));
    // Its own timing says how long what is written now waits to be played: the stream's buffer
    // and the sink's (PipeWire's PulseAudio server lists 0 for both). The stream asks for 30-40 ms;
    // a timing update left stale read 220-600 ms.
    const auto latency = test::stream_latency_us([&]() -> std::int64_t {
      const auto now = stream.value()->latency();
      // -1 stands for "no latency known", so the checks below can tell a missing value from a
      // latency of 0, which fails as well.
      return now ? now->count() : -1;
    });
    const auto latency_us = latency.median_us;
    ASSERT_GE(latency_us, 0) << "no latency from a playing stream";
    std::printf("playing stream's latency: median %.1f ms, highest %.1f ms\n",
                double(latency_us) / 1000.0, double(latency.highest_us) / 1000.0);
    EXPECT_GT(latency_us, 0);
    // The limit lies between the 30-40 ms asked for and the 220 ms where stale readings began.
    EXPECT_LT(latency_us, 150'000);
    // The stream ends first, then the recorder gets 200 ms to take in what is left, and the file
    // is read after the recorder has stopped.
    stream.value().reset();
    std::this_thread::sleep_for(200ms);
    recorder.stop(SIGINT);

    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    // Opened at the end, so tellg() gives the size in bytes; four bytes make one float. The seek
    // back to 0 has to come before the read.
    std::vector<float> interleaved(static_cast<std::size_t>(in.tellg()) / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(interleaved.data()),
            static_cast<std::streamsize>(interleaved.size() * 4));
    for (std::size_t ch = 0; ch < 2; ++ch) {
      std::vector<float> channel;
      // The recording alternates left and right: channel 0 takes the values at 0, 2, 4 and channel
      // 1 those at 1, 3, 5.
      for (std::size_t i = ch; i < interleaved.size(); i += 2) channel.push_back(interleaved[i]);
      auto onset = test::tone_onset(channel, 0.15f);
      ASSERT_TRUE(onset) << "channel " << ch << ": silence in " << channel.size() << " frames";
      const std::size_t start = *onset + 4'800;  // skip the first 100 ms
      ASSERT_GE(channel.size(), start + 24'000) << "channel " << ch;
      // On a loaded machine the recorder or the stream may miss a period, which the null sink
      // fills with silence: the tone is measured where it played unbroken, at least 0.25 s of it.
      const auto unbroken = test::longest_unbroken(std::span(channel).subspan(start), 0.02f, 8);
      ASSERT_GE(unbroken.size(), 12'000u) << "channel " << ch << ": broken up by dropouts";
      // At most half a second is measured, however long the unbroken stretch is.
      auto tone = test::measure_tone(unbroken.first(std::min<std::size_t>(unbroken.size(), 24'000)),
                                     48'000);
      std::printf("played, channel %zu: %.3f Hz, amplitude %.4f over %zu unbroken samples\n", ch,
                  tone.frequency_hz, tone.amplitude, unbroken.size());
      EXPECT_NEAR(tone.frequency_hz, 440.0, 1.0) << "channel " << ch;
      EXPECT_NEAR(tone.amplitude, 0.25, 0.01) << "channel " << ch;
    }
  }
}

// A device unloaded under a running stream: one error of kind Other with the removal text, the
// callbacks released (the reader would see its channel close), and a clean destruction after.
TEST_F(PulseHostRigTest, ADeviceRemovedUnderARunningStreamTakesTheErrorPath) {
  struct Case {
    const char* what;
    bool input;
  } cases[] = {{"playback", false}, {"capture", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round makes its own device, so that the rig's devices stay in place for the other
    // tests.
    auto sink = run_command(
        "pactl load-module module-null-sink sink_name=gone_sink rate=48000 channels=2 norewinds=1 "
        "sink_properties=device.description=Gone_Sink");
    ASSERT_EQ(sink.exit_code, 0);
    // pactl prints the index of the module it loaded; the line end is cut off so that the index
    // can go into the unload command.
    std::string module = sink.output.substr(0, sink.output.find('\n'));
    // In the capture round module is overwritten with the source's index, so the sink's is kept
    // here for the cleanup at the end.
    std::string sink_module = module;
    std::optional<Device> device;
    // A sink's monitor is not listed as an input, so the capture round puts a remapped source over
    // it, which is listed and can be unloaded by itself.
    if (c.input) {
      auto source = run_command(
          "pactl load-module module-remap-source master=gone_sink.monitor source_name=gone_source "
          "source_properties=device.description=Gone_Source");
      ASSERT_EQ(source.exit_code, 0);
      module = source.output.substr(0, source.output.find('\n'));
      device = find_named(host_->input_devices(), "Gone_Source");
    } else {
      device = find_named(host_->output_devices(), "Gone_Sink");
    }
    ASSERT_TRUE(device);

    // This and the other locals the callbacks refer to are declared before the stream, so they
    // outlive it even when an ASSERT returns early.
    std::atomic<int> blocks{0};
    std::atomic<int> fatal{0};
    std::mutex text_mutex;
    std::string text;
    std::weak_ptr<int> alive;
    auto token = std::make_shared<int>(0);
    alive = token;
    auto on_error = [&](const StreamError& e) {
      // Recoverable errors may come before the removal and must not count as the end of the
      // stream.
      if (e.kind != StreamErrorKind::Other) return;
      std::lock_guard lock(text_mutex);
      text = e.text;
      // Raised after the text is stored, so once the test sees 1 the text is there to compare.
      ++fatal;
    };
    const StreamConfig config{48'000, 2, SampleFormat::F32};
    auto stream =
        c.input ? host_->build_input_stream(
                      *device, config, [&blocks, token](const InputBlock&) { ++blocks; }, on_error)
                : host_->build_output_stream(
                      *device, config,
                      [&blocks, token](OutputBlock& b) {
                        // The callback has to fill the block itself; zeros are silence in F32.
                        std::fill(b.bytes.begin(), b.bytes.end(), std::byte{0});
                        ++blocks;
                      },
                      on_error);
    token.reset();
    ASSERT_TRUE(stream.ok()) << stream.error().text;
    ASSERT_TRUE(stream.value()->play().ok());
    // A block has to have passed first, so that the module is unloaded under a stream that is
    // really running.
    ASSERT_TRUE(eventually([&] { return blocks.load() > 0; }));

    ASSERT_EQ(run_command("pactl unload-module " + module).exit_code, 0);
    EXPECT_TRUE(eventually([&] { return fatal.load() == 1; }));
    // Checked while the test still holds the stream: the callbacks have to go when the stream
    // fails, not when it is destroyed.
    EXPECT_TRUE(eventually([&] { return alive.expired(); }))
        << "callbacks still held after the failure";
    {
      // The lock ends with this block, before the stream is destroyed: the error callback takes
      // the same mutex, and a destructor waiting for that callback would otherwise hang.
      std::lock_guard lock(text_mutex);
      EXPECT_EQ(text, "the audio device was removed");
    }
    stream.value().reset();
    // Destroying a stream that has already failed must not report a second error.
    EXPECT_EQ(fatal.load(), 1);
    // In the capture round the sink under the source is still loaded; left there, it would show up
    // in later device lists.
    if (c.input) (void)run_command("pactl unload-module " + sink_module);
  }
}

TEST_F(PulseHostRigTest, WatchersHearDevicesComeAndGo) {
  // Atomic, since notices may arrive on another thread while the test polls the count.
  std::atomic<int> changes{0};
  auto watch = host_->watch_devices([&] { ++changes; });
  auto sink = run_command("pactl load-module module-null-sink sink_name=watched_sink norewinds=1");
  ASSERT_EQ(sink.exit_code, 0);
  // Asks for more than 0 rather than exactly 1: a new null sink brings its monitor source along,
  // so one module may cause several notices.
  EXPECT_TRUE(eventually([&] { return changes.load() > 0; })) << "no notice of a new device";
  const int after_add = changes.load();
  ASSERT_EQ(
      run_command("pactl unload-module " + sink.output.substr(0, sink.output.find('\n'))).exit_code,
      0);
  EXPECT_TRUE(eventually([&] { return changes.load() > after_add; }))
      << "no notice of a removed device";
  watch.reset();
  // Read after reset() has returned; from then on the count may not move.
  const int after_reset = changes.load();
  auto again =
      run_command("pactl load-module module-null-sink sink_name=unwatched_sink norewinds=1");
  ASSERT_EQ(again.exit_code, 0);
  (void)run_command("pactl unload-module " + again.output.substr(0, again.output.find('\n')));
  // A notice would arrive with a delay, so the test waits before it concludes that none came for
  // the sink added and removed above.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(changes.load(), after_reset) << "a destroyed watch was still called";
}

}  // namespace
}  // namespace morvo::platform::audio
