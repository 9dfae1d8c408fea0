// Echo removal by the frame processor with the real processing module, in a room with
// reverberation, a nonlinear loudspeaker and an echo-path change, through what interrupts the
// microphone in a call: a mute (the frames go to process_muted) and a capture gap (frames never
// arrive, then the stream reopens). The playback side keeps queueing the far end all along, as
// the output thread does. Whatever interrupted it, the echo must be gone again half a second
// later.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <vector>

#include "native_mic/mic_processing_parts.h"
#include "native_mic/mic_processor.h"
#include "support/echo_scene.h"

namespace morvo::native_mic {
namespace {

using test_signals::kFrame;
using test_signals::kRateHz;
using test_signals::power_db;

constexpr std::size_t kBreak = 5 * kRateHz;  // the mute or gap begins here
constexpr test_signals::EchoSceneTimes kTimes{.samples = 15 * kRateHz + kRateHz / 2,
                                              .path_change = 5 * kRateHz / 2,
                                              .near_start = 11 * kRateHz,
                                              .double_talk_start = 25 * kRateHz / 2};

enum class Break { kNone, kMute, kCaptureGap };

struct EchoCase {
  const char* name;
  int bulk_delay_ms;
  Break kind;
  int break_ms;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

const test_signals::EchoScene& scene_for(int bulk_delay_ms) {
  static std::map<int, test_signals::EchoScene> scenes;
  auto found = scenes.find(bulk_delay_ms);
  if (found == scenes.end()) {
    const auto delay = static_cast<std::size_t>(bulk_delay_ms) * kRateHz / 1000;
    found = scenes.emplace(bulk_delay_ms, test_signals::make_echo_scene(kTimes, delay)).first;
  }
  return found->second;
}

// Plays one far-end frame into the reverse ring, as the output thread does.
void play(const EchoPath& echo, const std::vector<std::int16_t>& far, std::size_t at) {
  std::lock_guard lock(echo.reverse_producer->mutex);
  ASSERT_GE(echo.reverse_producer->value.free_slots(), kFrame);
  for (std::size_t i = 0; i < kFrame; ++i)
    ASSERT_TRUE(echo.reverse_producer->value.push(far[at + i]));
}

// What one run of the scene gives: the processor's output and whether its modules failed.
struct EchoRun {
  std::vector<std::int16_t> out;
  std::uint64_t module_failures = 0;
};

EchoRun run_scene(const EchoCase& c) {
  const test_signals::EchoScene& scene = scene_for(c.bulk_delay_ms);
  const std::vector<std::int16_t> far = test_signals::to_int16(scene.far);

  MicProcessorParts parts = real_mic_processor_parts();
  EchoPath echo = EchoPath::create(SuppressionMode::kStandard, true, parts.modules);
  MicProcessor processor(echo, std::move(parts));

  const std::size_t break_end = kBreak + static_cast<std::size_t>(c.break_ms) * kRateHz / 1000;
  EchoRun run;
  run.out.assign(kTimes.samples, 0);
  for (std::size_t at = 0; at + kFrame <= kTimes.samples; at += kFrame) {
    // The new stream opens before the far end of its first frame is played.
    if (c.kind == Break::kCaptureGap && at == break_end) processor.capture_gap();
    play(echo, far, at);
    if (testing::Test::HasFatalFailure()) return run;
    const bool in_break = c.kind != Break::kNone && at >= kBreak && at < break_end;
    if (in_break && c.kind == Break::kCaptureGap) continue;  // nothing captured
    if (in_break) {
      processor.process_muted(std::span<const float>(scene.mic.data() + at, kFrame));
      continue;
    }
    const ProcessedFrame processed =
        processor.process(std::span<const float>(scene.mic.data() + at, kFrame));
    std::copy(processed.begin(), processed.end(),
              run.out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  run.module_failures = processor.failures().module_calls.load();
  return run;
}

// The uninterrupted run of the scene with the same echo delay: what a break must come back to.
const EchoRun& steady_run(int bulk_delay_ms) {
  static std::map<int, EchoRun> runs;
  auto found = runs.find(bulk_delay_ms);
  if (found == runs.end())
    found =
        runs.emplace(bulk_delay_ms, run_scene({"steady", bulk_delay_ms, Break::kNone, 0})).first;
  return found->second;
}

class MicProcessorEchoTest : public testing::TestWithParam<EchoCase> {};

TEST_P(MicProcessorEchoTest, TheEchoIsGoneHalfASecondAfterAMuteOrAGap) {
  const EchoCase& c = GetParam();
  const test_signals::EchoScene& scene = scene_for(c.bulk_delay_ms);
  const std::vector<std::int16_t> mic = test_signals::to_int16(scene.mic);
  const std::vector<std::int16_t> near = test_signals::to_int16(scene.near);
  const EchoRun run = run_scene(c);
  if (HasFatalFailure()) return;
  const std::vector<std::int16_t>& out = run.out;
  EXPECT_EQ(run.module_failures, 0u);

  const std::size_t break_end = kBreak + static_cast<std::size_t>(c.break_ms) * kRateHz / 1000;
  const auto erle_db = [&](std::size_t begin, std::size_t end) {
    return power_db<std::int16_t>(mic, begin, end) - power_db<std::int16_t>(out, begin, end);
  };
  const std::size_t settled = break_end + kRateHz / 2;
  const double start_db = erle_db(0, kRateHz);
  const double before_db = erle_db(kBreak - kRateHz, kBreak);
  const double first_second_db = erle_db(settled, settled + kRateHz);
  const double rest_db = erle_db(settled + kRateHz, kTimes.near_start);
  const double near_alone_db =
      power_db<std::int16_t>(out, kTimes.near_start + kRateHz / 2, kTimes.double_talk_start) -
      power_db<std::int16_t>(near, kTimes.near_start + kRateHz / 2, kTimes.double_talk_start);
  const auto double_talk_db = [&](const std::vector<std::int16_t>& output) {
    return power_db<std::int16_t>(output, kTimes.double_talk_start, kTimes.samples) -
           power_db<std::int16_t>(near, kTimes.double_talk_start, kTimes.samples);
  };
  const double echo_to_near_db =
      power_db<std::int16_t>(mic, kTimes.double_talk_start, kTimes.samples) -
      power_db<std::int16_t>(near, kTimes.double_talk_start, kTimes.samples);
  // While only the far end talks, what is left is the residual echo and the microphone's own
  // background, which the canceller must not take away with the echo.
  const auto far_alone_dbfs = [&](const std::vector<std::int16_t>& output) {
    return power_db<std::int16_t>(output, settled + kRateHz, kTimes.near_start);
  };
  std::printf(
      "[ figures ] %s: echo return loss enhancement %.1f dB in the first second, %.1f dB before "
      "the break, %.1f dB in the "
      "second from 0.5 s after it, %.1f dB after that; output %.1f dB while the far end talks "
      "alone; near talker %+.1f dB alone, %+.1f dB in double talk (microphone %+.1f dB over the "
      "talker there)\n",
      c.name, start_db, before_db, first_second_db, rest_db, far_alone_dbfs(out), near_alone_db,
      double_talk_db(out), echo_to_near_db);

  // The canceller has yet to find the echo: it may let more through, not all of it.
  EXPECT_GE(start_db, 20.0);
  EXPECT_GE(before_db, 30.0);
  EXPECT_GE(first_second_db, 30.0);
  EXPECT_GE(rest_db, 30.0);
  EXPECT_NEAR(near_alone_db, 0.0, 3.0);
  if (c.kind == Break::kNone) return;
  // After the break the call sounds as it would have without one.
  const EchoRun& steady = steady_run(c.bulk_delay_ms);
  EXPECT_NEAR(far_alone_dbfs(out), far_alone_dbfs(steady.out), 3.0);
  EXPECT_NEAR(double_talk_db(out), double_talk_db(steady.out), 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, MicProcessorEchoTest,
    testing::Values(EchoCase{"delay_40ms_steady", 40, Break::kNone, 0},
                    EchoCase{"delay_40ms_mute_300ms", 40, Break::kMute, 300},
                    EchoCase{"delay_40ms_mute_2s", 40, Break::kMute, 2000},
                    EchoCase{"delay_40ms_capture_gap_300ms", 40, Break::kCaptureGap, 300},
                    EchoCase{"delay_180ms_steady", 180, Break::kNone, 0},
                    EchoCase{"delay_180ms_mute_300ms", 180, Break::kMute, 300},
                    EchoCase{"delay_180ms_mute_2s", 180, Break::kMute, 2000},
                    EchoCase{"delay_180ms_capture_gap_300ms", 180, Break::kCaptureGap, 300}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace morvo::native_mic
