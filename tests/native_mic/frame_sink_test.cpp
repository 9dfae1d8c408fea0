/*
 * Checks the two outputs of a frame sink: the samples of each pushed frame go to a frame sender,
 * while levels are gathered over five frames into one "level" event. The tests put a recording
 * object at each end, push hand-made frames and compare what arrived. The return value of push
 * reports whether the sender took the frame, and the event output carries on when it did not.
 */
#include "native_mic/frame_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <ostream>
#include <vector>

#include "audio/recording_event_sink.h"

namespace morvo::native_mic {
namespace {

// Stands in for the sender task's end of the frame channel: keeps frames until "closed".
class KeptFrameSender final : public FrameSender {
 public:
  bool send(std::vector<std::int16_t> frame) override {
    // A refused frame is not kept, so the frames vector holds just what was accepted.
    if (closed) return false;
    frames.push_back(std::move(frame));
    return true;
  }
  bool closed = false;
  std::vector<std::vector<std::int16_t>> frames;
};

// Sets level and gate independently of the samples, so a case can pair a level with silent audio;
// the sink has to use the level it is given.
GainFrame frame_with(float level_db, bool open, std::int16_t fill = 0) {
  GainFrame f;
  f.samples.fill(fill);
  f.level_db = level_db;
  f.gate_open = open;
  return f;
}

struct LevelCase {
  const char* name;
  std::vector<float> levels;  // one per frame; five frames make one event
  std::vector<bool> open;
  nlohmann::json expected_events;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class FrameSinkToRecordingChannels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FrameSinkToRecordingChannels, SendsTheLoudestOfEveryFiveFramesWithTheFifthFramesGate) {
  const LevelCase& tc = GetParam();
  auto events = std::make_shared<audio::RecordingEventSink>();
  auto frames = std::make_shared<KeptFrameSender>();
  FrameSink sink(events, frames);
  // The loop runs over levels and indexes open with the same i, so a case needs at least as many
  // gate values as levels.
  for (std::size_t i = 0; i < tc.levels.size(); ++i) {
    ASSERT_TRUE(sink.push(frame_with(tc.levels[i], tc.open[i])));
  }
  // Turning the vector into a JSON array lets a case without events compare equal to an empty
  // array.
  EXPECT_EQ(nlohmann::json(events->events()), tc.expected_events) << tc.name;
  EXPECT_EQ(frames->frames.size(), tc.levels.size());
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// In the ten-frame case the first window peaks at -20 but its fifth frame is closed, giving -20
// and false. The second peaks at -65 with an open fifth frame; without the reset it would repeat
// -20. JSON has no infinity, so that level is written as null.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSinkToRecordingChannels,
    ::testing::Values(
        LevelCase{"digital silence loses to the starting -100",
                  {-200, -200, -200, -200, -200},
                  {false, false, false, false, true},
                  nlohmann::json::parse(R"([{"type":"level","db":-100.0,"open":true}])")},
        LevelCase{"four frames send nothing",
                  {-10, -10, -10, -10},
                  {true, true, true, true},
                  nlohmann::json::array()},
        LevelCase{"maximum of the window, reset after each event",
                  {-30, -20, -40, -50, -60, -70, -65, -80, -75, -90},
                  {true, true, true, true, false, false, false, false, false, true},
                  nlohmann::json::parse(R"([{"type":"level","db":-20.0,"open":false},
                                            {"type":"level","db":-65.0,"open":true}])")},
        LevelCase{"a NaN level leaves the maximum alone",
                  {-30, kNaN, -40, kNaN, -50},
                  {true, true, true, true, true},
                  nlohmann::json::parse(R"([{"type":"level","db":-30.0,"open":true}])")},
        LevelCase{"an infinite level is sent as null",
                  {-30, kInf, -40, -45, -50},
                  {true, true, true, true, true},
                  nlohmann::json::parse(R"([{"type":"level","db":null,"open":true}])")}));

TEST(FrameSinkWithRecordingChannels, PassesEverySampleOfTheFrameOn) {
  auto events = std::make_shared<audio::RecordingEventSink>();
  auto frames = std::make_shared<KeptFrameSender>();
  FrameSink sink(events, frames);
  GainFrame f = frame_with(-20.0f, true);
  // The ramp gives each index its own value, from -16384 upwards in steps of 68, so a swapped,
  // shifted or lost sample shows up in the comparison.
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i)
    f.samples[i] = static_cast<std::int16_t>(i * 68 - 16384);
  // The first and last samples take the int16 limits, which would expose clipping or a sign error
  // at either end of the frame.
  f.samples[0] = -32768;
  f.samples[479] = 32767;
  ASSERT_TRUE(sink.push(f));
  ASSERT_EQ(frames->frames.size(), 1u);
  EXPECT_EQ(frames->frames[0], std::vector<std::int16_t>(f.samples.begin(), f.samples.end()));
}

TEST(FrameSinkWithRecordingChannels,
     AfterTheReceiverHasGoneReportsFalseButStillSendsADueLevelEvent) {
  auto events = std::make_shared<audio::RecordingEventSink>();
  auto frames = std::make_shared<KeptFrameSender>();
  FrameSink sink(events, frames);
  // Four accepted frames leave the window one short, so the refused fifth frame is the one that
  // makes the event due.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sink.push(frame_with(-30.0f, true)));
  frames->closed = true;
  EXPECT_FALSE(sink.push(frame_with(-30.0f, false)));
  ASSERT_EQ(events->events().size(), 1u);
  // The gate value comes from the refused frame, the only one pushed with a closed gate, so that
  // frame still counted towards the window.
  EXPECT_EQ(events->events()[0]["open"], false);
}

}  // namespace
}  // namespace morvo::native_mic
