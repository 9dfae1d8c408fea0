// The microphone sender task on virtual time (TestRuntime) with a fake audio source (standing in
// for the room's microphone source): one frame per 10 ms tick from the first instant, frames
// that arrive exactly on a tick are never lost, silence while the cushion fills, the statistics
// words, frames that waited through a stall, and the two ways the task ends.

#include "voice_engine/mic_sender.h"

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "platform/room/fake/fake_room.h"

namespace morvo::voice_engine {
namespace {

using namespace std::chrono_literals;
using platform::room::FakeAudioSource;

using Samples = std::vector<std::int16_t>;

struct SenderRig {
  async::TestRuntime runtime;
  std::shared_ptr<FakeAudioSource> source =
      std::make_shared<FakeAudioSource>(platform::room::AudioSourceOptions{}, 48000, 1, 0);
  std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<MicStats> stats = std::make_shared<MicStats>();
  // The microphone thread's end, stamping frames on the runtime's manual clock.
  std::optional<ChannelFrameSender> sender;
  bool ended = false;

  // `early_frames` are handed over 30 ms before the task starts, as by a microphone thread that
  // starts first.
  explicit SenderRig(int early_frames = 0) {
    auto [tx, rx] = async::unbounded_channel<MicFrame>();
    sender.emplace(std::move(tx), async::ClockReader(runtime.executor()));
    for (int i = 0; i < early_frames; ++i) EXPECT_TRUE(sender->send(Samples(480, 1)));
    if (early_frames > 0) runtime.clock().set(runtime.now() + 30ms);
    runtime.spawn([](SenderRig& rig, async::Receiver<MicFrame> frames) -> async::Task<void> {
      co_await mic_sender_task(std::move(frames), rig.source, rig.muted, rig.stats);
      rig.ended = true;
    }(*this, std::move(rx)));
    runtime.run_ready();
  }

  // Heads of the frames the source took (0 for silence).
  std::vector<std::int16_t> heads() const {
    std::vector<std::int16_t> out;
    for (const auto& f : source->frames()) out.push_back(f.at(0));
    return out;
  }
};

TEST(MicSenderTask, PacesOneFramePerTickAndLosesNoFrameThatArrivesOnATick) {
  SenderRig rig;
  // Frames arrive exactly on the ticks, 10 ms apart: the cushion target is 2.
  for (std::int16_t i = 1; i <= 30; ++i) {
    ASSERT_TRUE(rig.sender->send(Samples(480, i)));
    rig.runtime.advance(10ms);
  }
  const auto heads = rig.heads();
  EXPECT_EQ(heads.size(), 31u);  // ticks at 0, 10, ..., 300 ms
  std::vector<std::int16_t> voiced;
  for (auto h : heads) {
    if (h != 0) voiced.push_back(h);
  }
  ASSERT_GE(voiced.size(), 27u);
  for (std::size_t i = 0; i < voiced.size(); ++i)
    ASSERT_EQ(voiced[i], static_cast<std::int16_t>(i + 1));
  EXPECT_EQ(heads[0], 0);  // the first tick comes at once, with nothing queued
  EXPECT_EQ(rig.stats->cushion_target_frames.load(), 2u);
  EXPECT_EQ(rig.stats->send_gaps.load(), 0u);
  for (const auto& f : rig.source->frames()) ASSERT_EQ(f.size(), 480u);
}

TEST(MicSenderTask, SendsSilenceWhenNothingComesAndCountsOneGapWhenPrimedRunsDry) {
  SenderRig rig;
  ASSERT_TRUE(rig.sender->send(Samples(480, 5)));
  ASSERT_TRUE(rig.sender->send(Samples(480, 6)));
  rig.runtime.advance(100ms);
  const auto heads = rig.heads();
  ASSERT_EQ(heads.size(), 11u);
  EXPECT_EQ(heads[1], 5);
  EXPECT_EQ(heads[2], 6);
  EXPECT_EQ(heads[3], 0);
  EXPECT_EQ(rig.stats->send_gaps.load(), 1u);
}

TEST(MicSenderTask, AfterAStallTheMissedTicksSendTheFramesThatWaitedInsteadOfSilence) {
  SenderRig rig;
  std::int16_t next = 1;
  const auto steady = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      ASSERT_TRUE(rig.sender->send(Samples(480, next++)));
      rig.runtime.advance(10ms);
    }
  };
  steady(20);
  const std::uint32_t level_before = rig.stats->cushion_frames.load();
  // The task does not run for 80 ms while the microphone goes on delivering at its pace.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(rig.sender->send(Samples(480, next++)));
    rig.runtime.clock().set(rig.runtime.now() + 10ms);
  }
  rig.runtime.advance(0ms);
  steady(20);

  // Every frame went out, in order, with no silence once the first one had.
  std::vector<std::int16_t> sent;
  for (const auto h : rig.heads()) {
    if (h != 0 || !sent.empty()) sent.push_back(h);
  }
  for (std::size_t i = 0; i + 2 < sent.size(); ++i)
    ASSERT_EQ(sent[i], static_cast<std::int16_t>(i + 1)) << "at " << i;
  EXPECT_EQ(rig.stats->send_gaps.load(), 0u);
  // And the stall left no delay behind: the cushion holds what it held before, and the task's
  // own stall is not taken for a gap of the microphone's.
  EXPECT_LE(rig.stats->cushion_frames.load(), level_before + 1);
  EXPECT_EQ(rig.stats->cushion_target_frames.load(), 2u);
}

TEST(MicSenderTask, FramesHandedOverBeforeItStartedDoNotWidenTheCushion) {
  SenderRig rig(3);
  for (std::int16_t i = 2; i <= 30; ++i) {
    ASSERT_TRUE(rig.sender->send(Samples(480, i)));
    rig.runtime.advance(10ms);
  }
  EXPECT_EQ(rig.stats->cushion_target_frames.load(), 2u);
  EXPECT_EQ(rig.stats->send_gaps.load(), 0u);
}

TEST(MicSenderTask, EndsWhenTheChannelClosesOrTheSourceRefuses) {
  {
    SenderRig rig;
    rig.sender.reset();
    rig.runtime.advance(20ms);
    EXPECT_TRUE(rig.ended);
  }
  {
    SenderRig rig;
    rig.source->refuse();
    rig.runtime.advance(20ms);
    EXPECT_TRUE(rig.ended);
    EXPECT_EQ(rig.source->frame_count(), 1u);  // only the first tick, taken before the refusal
  }
}

}  // namespace
}  // namespace morvo::voice_engine
