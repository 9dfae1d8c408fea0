// The playback render path runs on the output device's callback thread and must not allocate
// once running. This program replaces the global allocation functions with counting ones.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "voice_engine/output_refill.h"
#include "voice_engine/playback_mixer.h"

#include "platform/apm/fake/no_op_audio_processor.h"
#include "support/counting_allocator.h"

namespace morvo::voice_engine {
namespace {

long allocations() { return test::allocation_count(); }

// 16 tracks with frames queued ahead (the frames are delivered outside the counted section:
// the readers run on the async runtime, not on the audio thread).
struct Call {
  Call() {
    for (int t = 0; t < 16; ++t) {
      sids.push_back("TR_" + std::to_string(t));
      ids.push_back(*mixer->add_playback_track(sids.back(), "p" + std::to_string(t), t % 4 == 0));
    }
  }
  void deliver(std::size_t frames) {
    std::vector<std::int16_t> frame(480, 1200);
    for (std::size_t t = 0; t < sids.size(); ++t) {
      for (std::size_t f = 0; f < frames; ++f)
        (void)mixer->deliver_frame(sids[t], ids[t], frame, 48000, 1, {});
    }
  }
  std::shared_ptr<PlaybackMixer> mixer = std::make_shared<PlaybackMixer>();
  std::vector<std::string> sids;
  std::vector<std::uint64_t> ids;
};

TEST(PlaybackSteadyState, CountingAllocatorSeesTheControlSidesAllocations) {
  PlaybackMixer mixer;
  const long before = allocations();
  (void)mixer.add_playback_track("TR_1", "bob", false);  // a ring, a gain cell, a map entry
  EXPECT_GE(allocations() - before, 3);
}

TEST(PlaybackSteadyState, MixFrameDoesNotAllocateWithTrimAndGaps) {
  Call call;
  call.mixer->set_trim(true);
  std::array<float, 480> out{};
  call.deliver(30);
  call.mixer->mix_frame(out);  // takes the tracks in
  const long before = allocations();
  for (int step = 0; step < 40; ++step) call.mixer->mix_frame(out);  // runs dry: gaps and skips
  EXPECT_EQ(allocations() - before, 0);
}

TEST(PlaybackSteadyState, OutputRefillDoesNotAllocateOnceRunning) {
  for (const std::uint32_t rate : {48000u, 44100u}) {
    for (const bool echo : {false, true}) {
      Call call;
      auto path = native_mic::EchoPath::create(
          native_mic::SuppressionMode::kOff, echo, [](const platform::apm::Config&) {
            return platform::apm::CreateResult::success(
                std::make_unique<platform::apm::NoOpAudioProcessor>());
          });
      OutputRefill refill(call.mixer, audio::SharedF32(0.8f), path, rate);
      call.deliver(40);
      auto drain = [&](std::size_t n) {
        refill.refill(n);
        for (std::size_t i = 0; i < n; ++i) (void)refill.queue().pop_or_silence();
      };
      drain(1024);  // the first step sizes the resampler's history
      const long before = allocations();
      for (int buffer = 0; buffer < 30; ++buffer) drain(1024);
      EXPECT_EQ(allocations() - before, 0) << rate << " echo " << echo;
    }
  }
}

}  // namespace
}  // namespace morvo::voice_engine
