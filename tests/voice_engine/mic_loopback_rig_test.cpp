// A whole call on the rig's sound server, with a room client that stands in for a media server
// echoing the microphone back: speech played into the virtual microphone goes through the
// capture thread, the echo and noise processing, the microphone sender and the published track,
// comes back as a remote participant's track, and is heard on the speakers' monitor through the
// room event loop, the track reader, the mixer and the playback thread. The test checks the
// speech is there (loud, with the source's envelope) and prints the mouth-to-ear latency.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "audio/recording_event_sink.h"
#include "loopback_room.h"
#include "native_mic/mic_processing_parts.h"
#include "platform/audio/audio_host.h"
#include "platform/priority/fake/fake_process_priority.h"
#include "rig/private_pulse.h"
#include "rig/rig_env.h"
#include "rig/timed_recorder.h"
#include "voice_engine/call_priority.h"
#include "voice_engine/microphone_commands.h"
#include "voice_engine/voice_engine.h"

namespace morvo::voice_engine::testing {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::run_command;

constexpr double kRateHz = 48000.0;
constexpr std::size_t kHop = 480;  // envelope step: 10 ms

std::vector<float> read_floats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// RMS of every 10 ms step.
std::vector<double> envelope(const std::vector<float>& samples) {
  std::vector<double> out;
  for (std::size_t at = 0; at + kHop <= samples.size(); at += kHop) {
    double energy = 0.0;
    for (std::size_t i = at; i < at + kHop; ++i) energy += double(samples[i]) * samples[i];
    out.push_back(std::sqrt(energy / double(kHop)));
  }
  return out;
}

// The envelope in decibels, floored at -60 dB: the match then follows the syllables rather than
// the loudest few, which the noise suppression and gain control reshape most.
std::vector<double> in_decibels(const std::vector<double>& env) {
  std::vector<double> out;
  for (double v : env) out.push_back(20.0 * std::log10(std::max(v, 1e-3)));
  return out;
}

struct Match {
  std::size_t lag_steps = 0;  // where the source's envelope sits in the recording's
  double correlation = -1.0;  // normalised (Pearson) at that lag
};

// The lag at which the source's envelope best matches the recording's. Recording steps marked in
// `gaps` (underruns: exact silence mid-speech) are left out of the comparison; a lag where they
// are more than half of the steps does not count.
Match best_match(const std::vector<double>& source, const std::vector<double>& recording,
                 const std::vector<bool>& gaps = {}) {
  Match best;
  if (recording.size() < source.size()) return best;
  const auto counted = [&](std::size_t at) { return gaps.empty() || !gaps[at]; };
  for (std::size_t lag = 0; lag + source.size() <= recording.size(); ++lag) {
    double source_mean = 0.0, rec_mean = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (!counted(lag + i)) continue;
      source_mean += source[i];
      rec_mean += recording[lag + i];
      ++n;
    }
    if (2 * n < source.size()) continue;
    source_mean /= double(n);
    rec_mean /= double(n);
    double cross = 0.0, ss = 0.0, rr = 0.0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (!counted(lag + i)) continue;
      const double s = source[i] - source_mean;
      const double r = recording[lag + i] - rec_mean;
      cross += s * r;
      ss += s * s;
      rr += r * r;
    }
    const double c = (ss > 0.0 && rr > 0.0) ? cross / std::sqrt(ss * rr) : 0.0;
    if (c > best.correlation) best = Match{lag, c};
  }
  return best;
}

double rms(const std::vector<double>& env, std::size_t from, std::size_t count) {
  double energy = 0.0;
  std::size_t n = 0;
  for (std::size_t i = from; i < std::min(env.size(), from + count); ++i, ++n)
    energy += env[i] * env[i];
  return n == 0 ? 0.0 : std::sqrt(energy / double(n));
}

// What one take of the speech on the speakers showed.
struct Take {
  double fed_correlation = -1.0;
  double speech_level = 0.0, silence_level = 0.0, latency_ms = 0.0;
  // Half seconds of the speech: voiced, matched among them, and left out for a dropout.
  std::size_t voiced = 0, matched = 0, dropouts = 0;

  [[nodiscard]] bool clean() const {
    return voiced >= 3 && voiced >= dropouts && 4 * matched >= 3 * voiced;
  }
};

// Plays the speech into the virtual microphone while both monitors are recorded, and compares
// what the speakers played with the source.
Take speak_and_listen(const std::string& wav48, const std::vector<float>& source) {
  test::TimedRecorder feed_rec("micfeed.monitor");
  test::TimedRecorder spk_rec("spk.monitor");
  Take take;
  if (!feed_rec.ok() || !spk_rec.ok()) {
    ADD_FAILURE() << "cannot record the monitors";
    return take;
  }
  std::this_thread::sleep_for(700ms);  // silence before the speech
  ChildProcess player({"paplay", "--device=micfeed", wav48});
  EXPECT_EQ(player.wait(), 0);
  std::this_thread::sleep_for(1500ms);
  std::vector<float> fed_samples, heard_samples;
  test::TimedRecorder::Clock::time_point fed_start, heard_start;
  feed_rec.take(fed_samples, fed_start);
  spk_rec.take(heard_samples, heard_start);

  const auto fed = envelope(fed_samples);
  const auto heard = envelope(heard_samples);
  const auto said = envelope(source);
  if (fed.size() <= said.size() || heard.size() <= said.size()) {
    ADD_FAILURE() << "recordings shorter than the speech";
    return take;
  }
  // Where the speakers' recording began against the feed's, in envelope steps.
  const double step_ms = double(kHop) * 1000.0 / kRateHz;
  const double heard_later_ms =
      std::chrono::duration<double, std::milli>(heard_start - fed_start).count();

  const Match in = best_match(in_decibels(said), in_decibels(fed));
  // Steps where the speakers played exact silence: underruns of a starved playback device.
  std::vector<bool> gaps(heard.size());
  for (std::size_t i = 0; i < heard.size(); ++i) gaps[i] = heard[i] == 0.0;
  const Match out = best_match(in_decibels(said), in_decibels(heard), gaps);
  const double speech_in_heard = double(in.lag_steps) - heard_later_ms / step_ms;
  take.fed_correlation = in.correlation;
  take.speech_level = rms(heard, out.lag_steps, said.size());
  take.silence_level = rms(heard, 0, std::size_t(std::clamp(speech_in_heard, 0.0, 50.0)));
  take.latency_ms = (double(out.lag_steps) - double(in.lag_steps)) * step_ms + heard_later_ms;
  std::printf(
      "fed: lag %zu steps, correlation %.3f; heard: lag %zu steps, correlation %.3f; "
      "speakers' recording began %.0f ms after the feed's\n",
      in.lag_steps, in.correlation, out.lag_steps, out.correlation, heard_later_ms);
  std::printf(
      "speech RMS %.4f (source %.4f), silence before it %.5f; mouth-to-ear latency %.0f ms\n",
      take.speech_level, rms(said, 0, said.size()), take.silence_level, take.latency_ms);

  // The speech came through, its syllables where they were. Matched half a second at a time:
  // an underrun on a loaded machine may add a few tens of milliseconds mid-sentence, which
  // shifts the rest of the speech against a single whole-clip lag.
  // Steps where the speakers fell silent while the speech went on are underruns of the starved
  // playback device, not our path: they are left out of the comparison, a half second with more
  // than 100 ms of them is counted apart, and most of the speech must still come through clean.
  std::size_t min_lag = heard.size(), max_lag = 0;
  const auto said_db = in_decibels(said);
  const auto heard_db = in_decibels(heard);
  const auto dropped_out = [&](std::size_t at) {
    // Mid-word (the steps either side voiced too), so that a lag one step off cannot take a
    // pause between words for an underrun.
    std::size_t silent = 0;
    for (std::size_t i = std::max<std::size_t>(at, 1);
         i < at + 50 && i + 1 < said.size() && i + out.lag_steps < heard.size(); ++i) {
      const bool mid_word = said[i - 1] > 0.02 && said[i] > 0.02 && said[i + 1] > 0.02;
      if (mid_word && gaps[i + out.lag_steps]) ++silent;
    }
    return silent > 10;
  };
  for (std::size_t at = 0; at + 50 <= said.size(); at += 50) {
    if (rms(said, at, 50) < 0.02) continue;
    if (dropped_out(at)) {
      ++take.dropouts;
      continue;
    }
    ++take.voiced;
    const std::vector<double> piece(said_db.begin() + long(at), said_db.begin() + long(at + 50));
    const std::size_t from = at + out.lag_steps - std::min<std::size_t>(out.lag_steps, 20);
    const std::size_t to = std::min(heard_db.size(), at + out.lag_steps + 50 + 30);
    if (to <= from) continue;
    const Match m = best_match(
        piece, std::vector<double>(heard_db.begin() + long(from), heard_db.begin() + long(to)),
        std::vector<bool>(gaps.begin() + long(from), gaps.begin() + long(to)));
    if (m.correlation > 0.8) ++take.matched;
    min_lag = std::min(min_lag, from + m.lag_steps - at);
    max_lag = std::max(max_lag, from + m.lag_steps - at);
  }
  std::printf(
      "%zu of %zu voiced half seconds matched (%zu more left out for a dropout); their lags "
      "%zu..%zu steps\n",
      take.matched, take.voiced, take.dropouts, min_lag, max_lag);
  return take;
}

class MicLoopbackRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVO_RIG_OR_SKIP();
    ASSERT_EQ(pulse_.start(), "");
    host_ = platform::audio::create_audio_host("morvo-tests");  // stands for the program's
  }
  void TearDown() override {
    if (engine_) runtime_.block_on(voice_disconnect(*engine_));
    // The detached capture and playback threads end on the call's stop flag; give them the time
    // to let their streams go before the sound server does.
    std::this_thread::sleep_for(300ms);
  }

  test::PrivatePulse pulse_;
  std::unique_ptr<platform::audio::AudioHost> host_;  // outlives the engine and its call threads
  platform::FakeProcessPriority process_;
  CallPriority priority_{process_};
  LoopbackRoomClient rooms_;
  async::Runtime runtime_{async::Runtime::Options{.worker_threads = 2, .blocking_threads = 2}};
  std::shared_ptr<VoiceEngine> engine_;
};

TEST_F(MicLoopbackRigTest, SpeechIntoTheMicrophoneComesBackOutOfTheSpeakers) {
  const std::string dir = pulse_.dir().string();
  const std::string wav = dir + "/speech.wav";
  const std::string wav48 = dir + "/speech48.wav";
  const std::string raw = dir + "/speech.raw";
  ASSERT_EQ(run_command("espeak-ng -w '" + wav +
                        "' 'The quick brown fox jumps over the lazy dog, twice over.'")
                .exit_code,
            0);
  ASSERT_EQ(run_command("sox '" + wav + "' -r 48000 -c 1 -b 16 '" + wav48 + "'").exit_code, 0);
  ASSERT_EQ(
      run_command("sox '" + wav48 + "' -e floating-point -b 32 -t raw '" + raw + "'").exit_code, 0);
  const auto source = read_floats(raw);
  ASSERT_GT(source.size(), 48'000u);

  engine_ = std::make_shared<VoiceEngine>(
      VoiceServices{*host_, rooms_, priority_, native_mic::webrtc_processing_modules(),
                    start_playback_output, runtime_.executor()});
  auto events = std::make_shared<audio::RecordingEventSink>();
  // Echo cancellation off: what the speakers play here is the microphone's own speech a moment
  // later, which the canceller rightly takes for echo and removes from the next syllables.
  // Noise suppression stays on.
  auto joined = runtime_.block_on(voice_connect(*engine_, ConnectRequest{.url = "wss://media.test",
                                                                         .token = "tok",
                                                                         .echo_cancellation = false,
                                                                         .events = events}));
  ASSERT_FALSE(joined.has_value()) << *joined;
  auto room = rooms_.rooms().room(0);
  ASSERT_NE(room, nullptr);
  // The server sends the microphone back as another participant's track.
  auto echo = room->subscribe_audio("echo", "TR_echo", "microphone");

  auto mic = runtime_.block_on(voice_set_mic(*engine_, true));
  ASSERT_FALSE(mic.has_value()) << *mic;
  ASSERT_EQ(rooms_.sources().size(), 1u);
  rooms_.sources()[0]->loop_into(echo);
  std::this_thread::sleep_for(1s);  // the capture and playback streams settle

  // A take on a starved playback device (long dropouts mid-word) is taken again, at most three
  // times in all; a take that is clean but wrong fails at once.
  Take take;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    take = speak_and_listen(wav48, source);
    if (take.dropouts == 0 || take.clean()) break;
  }
  EXPECT_GT(take.fed_correlation, 0.95);  // the feed itself is the source, as recorded
  EXPECT_GE(take.voiced, 3u);
  EXPECT_GE(take.voiced, take.dropouts);
  EXPECT_GE(4 * take.matched, 3 * take.voiced);
  EXPECT_GT(take.speech_level, 0.01);
  EXPECT_GT(take.speech_level, 10.0 * take.silence_level);
  EXPECT_GT(take.latency_ms, 0.0);
  EXPECT_GT(rooms_.sources()[0]->frame_count(), 100u);
}

}  // namespace
}  // namespace morvo::voice_engine::testing
