// Real-time paths must not allocate once running. This program replaces the global allocation
// functions with counting ones and runs each building block's steady-state path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/fake_clock.h"
#include "audio/resampler.h"
#include "audio/sample_ring.h"
#include "native_mic/capture_loop.h"
#include "native_mic/echo_path.h"
#include "native_mic/gain_chain.h"
#include "platform/audio/fake/fake_audio_host.h"

#include "support/counting_allocator.h"

namespace morvo::native_mic {
namespace {

// Runs real-time building blocks in loops and requires that the allocation count stands still
// meanwhile. Each of these tests builds its objects and buffers first, reads the count, runs the
// loop and compares, so set-up may allocate but the loop may not. The first test shows that the
// counter moves at all, without which a difference of zero would prove nothing. The last one joins
// the pieces: the test plays the device's thread by calling the kept callback, while a second
// thread runs the capture loop and hands frames to a counting handler.
long allocations() { return test::allocation_count(); }

TEST(SteadyState, CountingAllocatorSeesAllocations) {
  const long before = allocations();
  auto* v = new std::vector<int>(100);
  delete v;
  // One allocation is for the vector object and one for its 100 ints. The check is a lower bound
  // because a library may allocate more, for instance in a debug mode.
  EXPECT_GE(allocations() - before, 2);
}

TEST(SteadyState, RingPushPopAndChunksDoNotAllocate) {
  auto [producer, consumer] = audio::Int16Ring::create(19200);
  const long before = allocations();
  // Each round pushes 480 samples, takes a chunk of 240 and pops the rest, so the ring starts the
  // next round empty. In all 200 * 480 = 96000 samples pass, five times the 19200 asked for, which
  // also exercises the wrap-around.
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 480; ++i) (void)producer.push(static_cast<std::int16_t>(i));
    const auto chunk = consumer.read_chunk(240);
    consumer.commit(chunk);
    while (consumer.pop()) {
    }
  }
  EXPECT_EQ(allocations() - before, 0);
}

TEST(SteadyState, ResamplerDoesNotAllocateOnceRunning) {
  struct Case {
    std::uint32_t in_hz;
    std::uint32_t out_hz;
  };
  // The pairs cover going up, going down, an exact 2:1, a ratio very close to one, and equal
  // rates.
  for (const Case c : {Case{44100, 48000}, Case{48000, 44100}, Case{96000, 48000},
                       Case{44100, 44044}, Case{48000, 48000}}) {
    audio::Resampler r(c.in_hz, c.out_hz);
    std::vector<float> block(c.in_hz / 100, 0.25f);
    std::vector<float> out;
    // A 10 ms block yields roughly 480 samples at most here, so 4096 is ample and the output
    // vector never has to grow while allocations are counted; clear keeps the capacity.
    out.reserve(4096);
    // There is no warm-up, so the very first process call is counted too and the resampler must
    // have its buffers from construction.
    const long before = allocations();
    for (int n = 0; n < 300; ++n) {
      out.clear();
      r.process(block, out);
    }
    EXPECT_EQ(allocations() - before, 0) << c.in_hz << " -> " << c.out_hz;
  }
}

TEST(SteadyState, GainChainAndEchoStatsDoNotAllocate) {
  GainChain chain(audio::SharedF32(0.0f));
  EchoStats stats;
  std::array<std::int16_t, audio::kFrameSamples> frame{};
  const long before = allocations();
  for (int n = 0; n < 500; ++n) {
    for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
      // A sawtooth from -10000 to 9999 that shifts with each frame. The subtraction is unsigned
      // and wraps for small values, and the cast brings it back: i = 0, n = 0 gives -10000.
      frame[i] =
          static_cast<std::int16_t>((i * 37 + static_cast<std::size_t>(n) * 11) % 20000 - 10000);
    }
    // Odd rounds use the automatic gate and even ones a fixed -40 threshold, so both paths and the
    // switch between them are counted.
    const GainFrame out = chain.process(frame, 1.0f, n % 2 ? kGateAutomatic : -40.0f);
    // 500 values go into each list, so their storage must be fixed or set aside before the count
    // is read.
    stats.far_levels.push_back(out.level_db);
    stats.near_levels.push_back(out.level_db);
    stats.votes.push_back(out.gate_open);
  }
  EXPECT_EQ(allocations() - before, 0);
}

// Stands in for the sound server: the fake audio host, except that the test calls the capture
// callback itself (the fake's own delivery allocates, as the real layer's thread is not measured).
class CallbackKeepingHost final : public platform::audio::AudioHost {
 public:
  explicit CallbackKeepingHost(platform::audio::fake::FakeAudioHost& host) : host_(host) {}
  platform::audio::Result<std::vector<platform::audio::Device>> input_devices() override {
    return host_.input_devices();
  }
  platform::audio::Result<std::vector<platform::audio::Device>> output_devices() override {
    return host_.output_devices();
  }
  std::optional<platform::audio::Device> default_input_device() override {
    return host_.default_input_device();
  }
  std::optional<platform::audio::Device> default_output_device() override {
    return host_.default_output_device();
  }
  platform::audio::Result<platform::audio::StreamConfig> default_input_config(
      const platform::audio::Device& d) override {
    return host_.default_input_config(d);
  }
  platform::audio::Result<platform::audio::StreamConfig> default_output_config(
      const platform::audio::Device& d) override {
    return host_.default_output_config(d);
  }
  platform::audio::Result<std::unique_ptr<platform::audio::Stream>> build_input_stream(
      const platform::audio::Device& device, const platform::audio::StreamConfig& config,
      platform::audio::InputDataCallback on_data,
      platform::audio::StreamErrorCallback on_error) override {
    {
      std::lock_guard lock(mutex_);
      // Copied, not moved, because the fake host needs the callback too. The lock is there because
      // the build runs on the capture thread while the test fetches the callback from its own.
      on_data_ = on_data;
    }
    return host_.build_input_stream(device, config, std::move(on_data), std::move(on_error));
  }
  platform::audio::Result<std::unique_ptr<platform::audio::Stream>> build_output_stream(
      const platform::audio::Device& device, const platform::audio::StreamConfig& config,
      platform::audio::OutputDataCallback on_data,
      platform::audio::StreamErrorCallback on_error) override {
    return host_.build_output_stream(device, config, std::move(on_data), std::move(on_error));
  }
  std::unique_ptr<platform::audio::DeviceWatch> watch_devices(
      std::function<void()> on_change) override {
    return host_.watch_devices(std::move(on_change));
  }

  // Empty until an input stream has been built, so the test waits for the start reply before it
  // asks.
  platform::audio::InputDataCallback callback() {
    std::lock_guard lock(mutex_);
    return on_data_;
  }

 private:
  platform::audio::fake::FakeAudioHost& host_;
  std::mutex mutex_;
  platform::audio::InputDataCallback on_data_;
};

// Counts frames without storing them, so the handler adds no allocation of its own to the measured
// path.
class CountingHandler final : public CaptureFrameHandler {
 public:
  void device_changed(const std::string&, const std::string&, bool) override {}
  bool frame(std::span<const float, audio::kFrameSamples>) override {
    frames.fetch_add(1, std::memory_order_release);
    return true;
  }
  std::atomic<std::size_t> frames{0};
};

// The whole capture path, from the device callback (converting 44.1 kHz stereo 16-bit) through
// the ring, the microphone thread's wait, the resampler and the frame accumulator to the frame
// handler, allocates nothing once the stream is open and the first frames have gone through.
TEST(SteadyState, CapturePathFromTheDeviceCallbackToFramesDoesNotAllocate) {
  namespace pa = platform::audio;
  constexpr std::uint32_t kRate = 44'100;
  constexpr std::size_t kBlockFrames = 441;
  pa::fake::FakeAudioHost fake;
  pa::fake::FakeDevice mic;
  mic.id = "mic";
  mic.name = "USB Mic";
  mic.can_capture = true;
  mic.config = {kRate, 2, pa::SampleFormat::I16};
  fake.add_device(mic);
  fake.set_default_input("mic");
  CallbackKeepingHost host(fake);
  audio::FakeClock clock;
  audio::StopFlag stop;
  CountingHandler handler;
  audio::AudioDelays delays;
  delays.capture_backlog = std::chrono::seconds(10);  // the bursts come faster than real time
  CaptureLoopContext context{.host = host,
                             .clock = clock,
                             .delays = delays,
                             .device = audio::DeviceSlot(std::string("USB Mic")),
                             .stop = stop,
                             .diagnostics = {}};
  auto [reply, replied] = start_reply_channel();
  // The thread uses the context, the handler and the objects behind them by reference, so it has
  // to be joined before this scope ends.
  std::thread loop([&, reply = std::move(reply)]() mutable {
    run_capture_loop(context, std::move(reply), handler);
  });
  ASSERT_TRUE(replied.wait_for(std::chrono::seconds(5)).has_value());
  const auto on_data = host.callback();
  ASSERT_TRUE(on_data);

  std::vector<std::int16_t> interleaved(2 * kBlockFrames);
  for (std::size_t i = 0; i < interleaved.size(); ++i) {
    interleaved[i] = static_cast<std::int16_t>((i * 97) % 20000 - 10000);
  }
  // The block only views `interleaved`, so sending it again copies and allocates nothing on the
  // test's side.
  const pa::InputBlock block{std::as_bytes(std::span(interleaved)), pa::SampleFormat::I16, 2};
  std::size_t blocks_sent = 0;
  auto frames_due = [&] {
    // Each block of 441 frames becomes 480 samples at 48 kHz, so with 480-sample frames 8 blocks
    // give 8 - 1 = 7. The one less allows for samples still held on the way. At least one block
    // must have been sent, as the unsigned subtraction would wrap at 0.
    return blocks_sent * kBlockFrames * 48'000 / kRate / audio::kFrameSamples - 1;
  };
  // Sends bursts of 1 to 8 blocks (so the thread reads short and long pieces), each time waiting
  // until the thread has turned nearly all of it into frames.
  auto run = [&](std::size_t bursts) {
    for (std::size_t burst = 0; burst < bursts; ++burst) {
      for (std::size_t i = 0; i <= burst % 8; ++i) {
        on_data(block);
        ++blocks_sent;
      }
      // The wait is bounded at 5000 sleeps, so lost frames end in a failed check and not in an
      // endless loop.
      for (int wait = 0;
           wait < 5000 && handler.frames.load(std::memory_order_acquire) < frames_due(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  };
  // Forty bursts run through the sizes 1 to 8 five times, 180 blocks in all, so every burst size
  // has occurred before counting begins.
  run(40);
  const long before = allocations();
  run(300);
  // Read before the stop, so that closing the stream and ending the thread stay out of the count.
  const long during = allocations() - before;
  const std::size_t frames = handler.frames.load();
  stop.set();
  loop.join();
  EXPECT_EQ(during, 0);
  EXPECT_GE(frames, frames_due()) << "frames went missing";
}

}  // namespace
}  // namespace morvo::native_mic
