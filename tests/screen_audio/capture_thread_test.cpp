#include "screen_audio/capture_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "async/runtime.h"
#include "platform/audio/fake/fake_loopback_capture.h"

namespace morvo::screen_audio {
namespace {

using platform::audio::LoopbackError;
using platform::audio::fake::FakeLoopbackSystem;
using platform::audio::fake::FakePacket;
using ::testing::ElementsAre;

std::vector<std::int16_t> ramp(std::size_t count, std::int16_t first = 1) {
  std::vector<std::int16_t> values(count);
  std::iota(values.begin(), values.end(), first);
  return values;
}

FakePacket packet_of_frames(std::size_t frames, std::int16_t first = 1) {
  return FakePacket{.samples = ramp(frames * 2, first), .frames = frames};
}

// Every chunk still queued on the receiver (the sender must be gone).
std::vector<Chunk> drain(ChunkReceiver& receiver) {
  async::TestRuntime runtime;
  return runtime.block_on([](ChunkReceiver& r) -> async::Task<std::vector<Chunk>> {
    std::vector<Chunk> all;
    while (auto chunk = co_await r.recv()) all.push_back(std::move(*chunk));
    co_return all;
  }(receiver));
}

// Runs the thread body to its end on this thread with the fake's capture; the error lines it
// writes land in the fake's log as "line: ...".
struct ThreadRun {
  std::shared_ptr<FakeLoopbackSystem> system = std::make_shared<FakeLoopbackSystem>();
  std::optional<StartAnswer> answer;
  std::vector<Chunk> chunks;
  std::vector<std::string> lines;

  CaptureBackend backend() {
    return CaptureBackend{.open = [s = system] { return s->open(); },
                          .write_error_line =
                              [this](const std::string& line) {
                                lines.push_back(line);
                                system->note("line");
                              }};
  }

  void run(const StopFlag& stop, bool drop_receiver = false) {
    auto [sender, receiver] = chunk_channel(1000);
    auto [reply, reply_receiver] = async::oneshot<StartAnswer>();
    std::optional<ChunkReceiver> kept(std::move(receiver));
    if (drop_receiver) kept.reset();
    screen_audio_thread(std::move(reply), stop, std::move(sender), backend());
    async::TestRuntime runtime;
    answer = runtime.block_on(
        [](async::OneshotReceiver<StartAnswer> r) -> async::Task<std::optional<StartAnswer>> {
          co_return co_await r.recv();
        }(std::move(reply_receiver)));
    if (kept) chunks = drain(*kept);
  }
};

struct ChunkingCase {
  const char* name;
  std::vector<std::size_t> packet_frames;
  std::size_t chunks;
  std::size_t left_in_accumulator;
};

class PushLoopbackSamples : public ::testing::TestWithParam<ChunkingCase> {};

// Packets of any size come out as exact 960-sample chunks in order; the rest waits.
TEST_P(PushLoopbackSamples, SendsWholeChunksAndKeepsTheRest) {
  const ChunkingCase& c = GetParam();
  auto [sender, receiver] = chunk_channel(1000);
  std::vector<std::int16_t> accumulator;
  std::vector<std::int16_t> all;
  std::int16_t next = 1;
  for (std::size_t frames : c.packet_frames) {
    auto samples = ramp(frames * 2, next);
    next = static_cast<std::int16_t>(next + frames * 2);
    all.insert(all.end(), samples.begin(), samples.end());
    ASSERT_TRUE(push_loopback_samples(accumulator, sender, samples));
  }
  EXPECT_EQ(accumulator.size(), c.left_in_accumulator);
  { auto gone = std::move(sender); }
  auto chunks = drain(receiver);
  ASSERT_EQ(chunks.size(), c.chunks);
  std::vector<std::int16_t> joined;
  for (const auto& chunk : chunks) {
    ASSERT_EQ(chunk.size(), kChunkSamples);
    joined.insert(joined.end(), chunk.begin(), chunk.end());
  }
  joined.insert(joined.end(), accumulator.begin(), accumulator.end());
  EXPECT_EQ(joined, all);
}

INSTANTIATE_TEST_SUITE_P(Packets, PushLoopbackSamples,
                         ::testing::Values(ChunkingCase{"Frames441", {441}, 0, 882},
                                           ChunkingCase{"Frames441Then480", {441, 480}, 1, 882},
                                           ChunkingCase{"Frames1000", {1000}, 2, 80},
                                           ChunkingCase{"Exactly480", {480}, 1, 0},
                                           ChunkingCase{"Empty", {0}, 0, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A lost receiver stops the pushing at the first failed send.
TEST(PushLoopbackSamples, ReportsTheLostReceiverAtOnce) {
  auto [sender, receiver] = chunk_channel(1000);
  { auto gone = std::move(receiver); }
  std::vector<std::int16_t> accumulator;
  EXPECT_FALSE(push_loopback_samples(accumulator, sender, ramp(2000)));
}

TEST(CaptureErrorText, DescriptionThenCodeInUpperCaseHex) {
  EXPECT_EQ(capture_error_text(
                LoopbackError{0x800705B4, "the system did not hand over the capture device"}),
            "the system did not hand over the capture device (0x800705B4)");
  EXPECT_EQ(capture_error_text(LoopbackError{0x6, "Connection refused"}),
            "Connection refused (0x00000006)");
  EXPECT_EQ(capture_error_text(LoopbackError{0x88890004, ""}), "0x88890004");
}

// Silent packets and packets without data become zeros of their length; data passes unchanged.
TEST(ScreenAudioThread, SilentAndNullPacketsBecomeZerosOfTheirLength) {
  ThreadRun run;
  StopFlag stop;
  run.system->push_packet(packet_of_frames(480, 7));
  run.system->push_packet(FakePacket{.samples = ramp(960), .frames = 480, .silent = true});
  run.system->push_packet(FakePacket{.frames = 480, .null_data = true});
  run.system->on_next_packet([&](int call) {
    if (call == 4) stop.set();  // the queue is empty from the fourth call on
  });
  run.run(stop);
  ASSERT_TRUE(run.answer && std::holds_alternative<CaptureStarted>(*run.answer));
  ASSERT_EQ(run.chunks.size(), 3u);
  EXPECT_EQ(run.chunks[0], ramp(960, 7));
  EXPECT_EQ(run.chunks[1], Chunk(960, 0));
  EXPECT_EQ(run.chunks[2], Chunk(960, 0));
  EXPECT_TRUE(run.lines.empty());
}

// The stop flag set while packets are pending: the drain takes them all, then the loop ends.
TEST(ScreenAudioThread, StopFlagMidDrainFinishesThePendingPackets) {
  ThreadRun run;
  StopFlag stop;
  for (int i = 0; i < 3; ++i) run.system->push_packet(packet_of_frames(480));
  run.system->on_next_packet([&](int call) {
    if (call == 1) stop.set();
  });
  run.run(stop);
  EXPECT_EQ(run.chunks.size(), 3u);
  EXPECT_EQ(run.system->packet_waits().size(), 1u);  // no second wait after the drain
  EXPECT_THAT(run.system->log(), ElementsAre("open", "start", "release 480", "release 480",
                                             "release 480", "stop", "destroyed"));
}

// Every wait is bounded by 100 ms, so the stop flag is seen at least ten times a second even
// when nothing plays and no packet arrives; no chunk is sent meanwhile.
TEST(ScreenAudioThread, WaitsAtMost100MsWhileNothingArrives) {
  ThreadRun run;
  StopFlag stop;
  run.system->on_next_packet([&](int call) {
    if (call == 3) stop.set();
  });
  run.run(stop);
  auto waits = run.system->packet_waits();
  ASSERT_EQ(waits.size(), 3u);
  for (auto wait : waits) EXPECT_EQ(wait, std::chrono::milliseconds(100));
  EXPECT_TRUE(run.chunks.empty());
}

// The pump gone: exactly one failed send, the packet is released, and the thread ends without
// a line on the error output.
TEST(ScreenAudioThread, LostReceiverEndsQuietlyAfterReleasingThePacket) {
  ThreadRun run;
  StopFlag stop;
  run.system->push_packet(packet_of_frames(1000));
  run.system->push_packet(packet_of_frames(480));
  run.run(stop, /*drop_receiver=*/true);
  EXPECT_FALSE(stop.is_set());
  EXPECT_THAT(run.system->log(), ElementsAre("open", "start", "release 1000", "stop", "destroyed"));
  EXPECT_EQ(run.system->pending_packets(), 1u);
  EXPECT_TRUE(run.lines.empty());
}

struct FailureCase {
  const char* name;
  std::function<void(FakeLoopbackSystem&)> script;
  std::string text;
  bool started;  // the start reply said success before the failure
};

class ScreenAudioThreadFailure : public ::testing::TestWithParam<FailureCase> {};

// A system error ends the thread: everything released first, then one line in the fixed
// format, then the text as the start reply's error (when the start is still waiting).
TEST_P(ScreenAudioThreadFailure, ReleasesThenWritesOneLineThenAnswers) {
  const FailureCase& c = GetParam();
  ThreadRun run;
  StopFlag stop;
  c.script(*run.system);
  run.system->push_packet(packet_of_frames(480));
  run.run(stop);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], "screen audio capture ended: " + c.text + "\n");
  auto log = run.system->log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 1], "line");
  EXPECT_EQ(log[log.size() - 2], "destroyed");
  EXPECT_EQ(log[log.size() - 3], "stop");
  ASSERT_TRUE(run.answer.has_value());
  if (c.started) {
    EXPECT_TRUE(std::holds_alternative<CaptureStarted>(*run.answer));
  } else {
    EXPECT_EQ(std::get<std::string>(*run.answer), c.text);
  }
  EXPECT_FALSE(stop.is_set());  // the thread never sets the share's stop flag
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScreenAudioThreadFailure,
    ::testing::Values(FailureCase{"ActivationNeverCompletes",
                                  [](FakeLoopbackSystem& s) {
                                    s.set_activation(FakeLoopbackSystem::Activation::Never);
                                  },
                                  "the system did not hand over the capture device (0x800705B4)",
                                  false},
                      FailureCase{"StartRefused",
                                  [](FakeLoopbackSystem& s) {
                                    s.fail_start(LoopbackError{0x80070005, "Access is denied."});
                                  },
                                  "Access is denied. (0x80070005)", false},
                      FailureCase{"NextPacketFails",
                                  [](FakeLoopbackSystem& s) {
                                    s.fail_next_packet_call(2, LoopbackError{0x88890004, ""});
                                  },
                                  "0x88890004", true},
                      FailureCase{"ReleaseFails",
                                  [](FakeLoopbackSystem& s) {
                                    s.fail_release(LoopbackError{0x6, "Connection refused"});
                                  },
                                  "Connection refused (0x00000006)", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The activation is given 5 s of the system's time, then the thread gives up with the time-out.
TEST(ScreenAudioThread, ActivationIsGivenFiveSeconds) {
  ThreadRun run;
  run.system->set_activation(FakeLoopbackSystem::Activation::Never);
  run.run(StopFlag{});
  EXPECT_EQ(run.system->activation_waited(), std::chrono::milliseconds(5000));
  EXPECT_THAT(run.system->log(), ElementsAre("open", "stop", "destroyed", "line"));
}

// The owner of the thread stops and joins it; the thread ends within one packet wait.
TEST(CaptureThread, DestroyingItStopsAndJoinsTheThread) {
  auto system = std::make_shared<FakeLoopbackSystem>();
  StopFlag stop;
  auto [sender, receiver] = chunk_channel();
  auto [reply, reply_receiver] = async::oneshot<StartAnswer>();
  {
    CaptureThread thread(std::move(reply), stop, std::move(sender),
                         CaptureBackend{.open = [system] { return system->open(); },
                                        .write_error_line = [](const std::string&) {}});
    for (int i = 0; i < 200 && system->packet_waits().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_TRUE(stop.is_set());
  EXPECT_EQ(system->log().back(), "destroyed");
}

}  // namespace
}  // namespace morvo::screen_audio
