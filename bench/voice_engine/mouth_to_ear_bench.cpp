// Mouth-to-ear latency of a call's microphone loopback, stage by stage, on the sound server of
// PULSE_SERVER: tone bursts played into the virtual microphone go through the capture stream,
// the microphone thread, the sender's cushion and the published source, come back as a remote
// participant's track (a room that echoes the microphone, so the room hop itself is nil), and are
// heard on the speakers' monitor through the track reader, the mixer and the playback stream.
// Prints, for trimming on and off, the median and worst of each stage over repeated runs, the
// floor that the defined buffers allow, and the runs whose delay stepped up and stayed; once for
// the settled call, once for the 12 s after another program's streams joined the server. Asserts
// nothing. The room path through a media server has its own report: room_path_bench.
//
//   tests/rig/with-rig build/bench/bench_voice_engine_mouth_to_ear_bench [runs] [first]
//
// runs: per setting. first: the setting measured first, "on" unless "off"; a process's first
// calls come out lower than its later ones, on both servers, so a comparison alternates it.
//
// Where each figure comes from:
//   mouth, ear          onsets on micfeed.monitor and spk.monitor (TimedRecorder)
//   capture to sender   mouth to the burst's first frame reaching the room, less the cushion:
//                       the capture fragment, the backlog, the 10 ms frames and their processing
//                       (the server reports no latency for a null sink's monitor)
//   sender cushion      frames queued behind that frame x 10 ms
//   reader and mixer    the mixer's mean queue per mixed frame
//   device buffer       the playback stream's own timing (its buffer + the sink), which
//                       PipeWire's PulseAudio server reports there and not in its stream lists

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "async/runtime.h"
#include "audio/event_sink.h"
#include "native_mic/mic_processing_parts.h"
#include "platform/audio/audio_host.h"
#include "platform/priority/fake/fake_process_priority.h"
#include "platform/room/fake/fake_room.h"
#include "voice_engine/call_priority.h"
#include "voice_engine/microphone_commands.h"
#include "voice_engine/sound_probe.h"
#include "voice_engine/state_sampler.h"
#include "voice_engine/voice_engine.h"
#include "voice_engine/voice_session.h"

namespace {

using namespace std::chrono_literals;
using morvo::bench::median_of;
using morvo::bench::ms_between;
using morvo::bench::ProbeClock;
using morvo::bench::worst_of;
namespace room = morvo::platform::room;
namespace ve = morvo::voice_engine;

constexpr int kBurstMs = 60;
constexpr int kPeriodMs = 500;
constexpr auto kRunLength = 12s;
constexpr double kStepMs = 30.0;  // a run whose last third is this much later than its first
// What the defined buffers cannot go below: a capture period, the cushion's smallest target of
// two frames, the mixer's 10 ms step and a playback period.
constexpr double kFloorMs = 10.0 + 20.0 + 10.0 + 10.0;

class NullEvents final : public morvo::audio::EventSink {
 public:
  void send(const nlohmann::json&) override {}
};

// The room's end of the microphone: forwards every frame to the echo track and notes when each
// burst's first frame reached it and how many frames then waited in the cushion behind it.
class TappedSource final : public room::AudioSource {
 public:
  struct Sent {
    ProbeClock::time_point at;
    std::uint32_t behind_frames = 0;
  };

  morvo::async::Task<room::RoomResult<room::Done>> capture_frame(
      room::AudioFrameView frame) override {
    const auto now = ProbeClock::now();
    int peak = 0;
    for (const std::int16_t s : frame.data) peak = std::max(peak, std::abs(int{s}));
    std::shared_ptr<room::FakeRemoteTrack> echo;
    {
      std::lock_guard lock(mutex_);
      echo = echo_;
      if (peak > kLoud) {
        if (quiet_frames_ >= 10 && stats_)
          sent_.push_back(Sent{now, stats_->cushion_frames.load(std::memory_order_relaxed)});
        quiet_frames_ = 0;
      } else {
        ++quiet_frames_;
      }
    }
    if (echo) {
      echo->push_frame(room::AudioFrame{.data = {frame.data.begin(), frame.data.end()},
                                        .sample_rate_hz = frame.sample_rate_hz,
                                        .channels = frame.channels,
                                        .samples_per_channel = frame.samples_per_channel});
    }
    co_return room::Done{};
  }
  std::uint32_t sample_rate_hz() const override { return 48000; }
  std::uint32_t channels() const override { return 1; }

  void attach(std::shared_ptr<room::FakeRemoteTrack> echo, std::shared_ptr<ve::MicStats> stats) {
    std::lock_guard lock(mutex_);
    echo_ = std::move(echo);
    stats_ = std::move(stats);
  }
  std::vector<Sent> take_sent() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

 private:
  static constexpr int kLoud = 1000;
  std::mutex mutex_;
  std::shared_ptr<room::FakeRemoteTrack> echo_;  // guarded by mutex_
  std::shared_ptr<ve::MicStats> stats_;          // guarded by mutex_
  std::vector<Sent> sent_;                       // guarded by mutex_
  int quiet_frames_ = 100;                       // guarded by mutex_
};

class TappedRoomClient final : public room::RoomClient {
 public:
  morvo::async::Task<room::RoomResult<room::Connection>> connect(
      std::string url, std::string token, room::RoomOptions options) override {
    return rooms_.connect(std::move(url), std::move(token), std::move(options));
  }
  std::shared_ptr<room::AudioSource> create_audio_source(room::AudioSourceOptions, std::uint32_t,
                                                         std::uint32_t, std::uint32_t) override {
    return source_;
  }
  std::shared_ptr<room::VideoSource> create_video_source(room::VideoResolution resolution,
                                                         bool is_screencast) override {
    return rooms_.create_video_source(resolution, is_screencast);
  }
  room::FakeRoomClient& rooms() { return rooms_; }
  TappedSource& source() { return *source_; }

 private:
  room::FakeRoomClient rooms_;
  std::shared_ptr<TappedSource> source_ = std::make_shared<TappedSource>();
};

// One phase's figures; each list holds one value per burst (or per sample of the server's state).
struct RunFigures {
  std::vector<double> total, capture_to_sender, cushion, mixer, device_buffer;
  std::uint32_t cushion_target = 0;
  bool stepped = false;
};

// A run measures the call settled, then after another program's streams joined the server.
struct RunPhases {
  RunFigures settled, joined;
};

// Splits the bursts said in [from, to) into one phase's figures. `sent` holds when each burst's
// first frame reached the room.
void fill_phase(RunFigures& figures, const std::vector<morvo::bench::HeardBurst>& bursts,
                const std::vector<TappedSource::Sent>& sent, ProbeClock::time_point from,
                ProbeClock::time_point to) {
  for (const auto& burst : bursts) {
    if (burst.said_at < from || burst.said_at >= to) continue;
    const double total = burst.total_ms;
    figures.total.push_back(total);
    for (const auto& x : sent) {
      const double d = ms_between(burst.said_at, x.at);
      if (d > 0.0 && d < total) {
        figures.cushion.push_back(10.0 * x.behind_frames);
        figures.capture_to_sender.push_back(d - 10.0 * x.behind_frames);
        break;
      }
    }
  }
  const std::size_t third = figures.total.size() / 3;
  if (third > 0) {
    const std::vector<double> first(figures.total.begin(), figures.total.begin() + long(third));
    const std::vector<double> last(figures.total.end() - long(third), figures.total.end());
    figures.stepped = median_of(last) - median_of(first) > kStepMs;
  }
}

std::optional<RunPhases> one_run(bool trim) {
  // The probes join the sound server before the call does. On PipeWire a stream joining the
  // graph stalls a running capture once, and the sender's cushion then holds the longer gap for
  // its two 5 s windows: probes joining mid-call would measure that instead of the call. What
  // such a join costs is the second phase, with streams of another program.
  morvo::bench::TimedRecorder mouth_rec("micfeed.monitor");
  morvo::bench::TimedRecorder ear_rec("spk.monitor");
  std::optional<morvo::bench::BurstPlayer> player;
  player.emplace("micfeed", kBurstMs, kPeriodMs, 0.3f);
  if (!mouth_rec.ok() || !ear_rec.ok() || !player->ok()) {
    std::printf("cannot record or play on the sound server\n");
    return std::nullopt;
  }

  morvo::platform::FakeProcessPriority process;
  ve::CallPriority priority(process);
  TappedRoomClient rooms;
  morvo::async::Runtime runtime(
      morvo::async::Runtime::Options{.worker_threads = 2, .blocking_threads = 2});
  const auto audio = morvo::platform::audio::create_audio_host("morvo-bench");
  auto engine = std::make_shared<ve::VoiceEngine>(
      ve::VoiceServices{*audio, rooms, priority, morvo::native_mic::webrtc_processing_modules(),
                        ve::start_playback_output, runtime.executor()});
  // Echo cancellation and suppression off: the bursts are the microphone's own sound coming
  // back, which a canceller would take for echo, and a suppressor would shape their onsets.
  auto refused = runtime.block_on(
      ve::voice_connect(*engine, ve::ConnectRequest{.url = "wss://media.test",
                                                    .token = "tok",
                                                    .suppression = std::string("off"),
                                                    .echo_cancellation = false,
                                                    .events = std::make_shared<NullEvents>()}));
  if (refused) {
    std::printf("the call did not start: %s\n", refused->c_str());
    return std::nullopt;
  }
  auto session = runtime.block_on(ve::current_session(*engine));
  session->mixer->set_trim(trim);
  auto echo = rooms.rooms().room(0)->subscribe_audio("echo", "TR_echo", "microphone");
  rooms.source().attach(echo, session->mic_stats);
  auto mic = runtime.block_on(ve::voice_set_mic(*engine, true));
  if (mic) {
    std::printf("the microphone did not start: %s\n", mic->c_str());
    runtime.block_on(ve::voice_disconnect(*engine));
    return std::nullopt;
  }
  std::this_thread::sleep_for(1300ms);  // the streams settle

  RunPhases phases;
  const auto settled_from = ProbeClock::now();
  {
    morvo::bench::StateSampler sampler(*session->mixer, phases.settled.mixer,
                                       phases.settled.device_buffer);
    std::this_thread::sleep_for(kRunLength);
  }
  phases.settled.cushion_target = session->mic_stats->cushion_target_frames.load();
  const auto joined_at = ProbeClock::now();
  {
    // Another program opens the microphone and plays (silence) on the speakers.
    morvo::bench::TimedRecorder other_listens("vmic");
    morvo::bench::BurstPlayer other_plays("spk", 0, kPeriodMs, 0.0f);
    morvo::bench::StateSampler sampler(*session->mixer, phases.joined.mixer,
                                       phases.joined.device_buffer);
    std::this_thread::sleep_for(kRunLength);
    phases.joined.cushion_target = session->mic_stats->cushion_target_frames.load();
  }
  const auto joined_until = ProbeClock::now();
  player.reset();
  std::this_thread::sleep_for(700ms);  // the last burst comes through
  std::vector<float> mouth, ear;
  ProbeClock::time_point mouth_start, ear_start;
  mouth_rec.take(mouth, mouth_start);
  ear_rec.take(ear, ear_start);
  const auto sent = rooms.source().take_sent();
  runtime.block_on(ve::voice_disconnect(*engine));

  const auto bursts =
      morvo::bench::heard_bursts(mouth, mouth_start, ear, ear_start, kPeriodMs - kBurstMs);
  fill_phase(phases.settled, bursts, sent, settled_from, joined_at);
  fill_phase(phases.joined, bursts, sent, joined_at, joined_until);
  return phases;
}

void report(const char* title, const std::vector<RunFigures>& runs) {
  const auto row = [&](const char* name, std::vector<double> RunFigures::*list) {
    morvo::bench::print_stage(name, runs, list);
  };
  std::size_t bursts = 0, stepped = 0;
  std::uint32_t target = 0;
  for (const auto& r : runs) {
    bursts += r.total.size();
    stepped += r.stepped ? 1 : 0;
    target = std::max(target, r.cushion_target);
  }
  std::printf("%s: %zu runs, %zu bursts\n", title, runs.size(), bursts);
  std::printf("  %-34s %11s %11s\n", "stage", "median", "worst");
  row("capture to sender", &RunFigures::capture_to_sender);
  row("sender cushion (queued behind)", &RunFigures::cushion);
  std::printf("  %-34s %8.1f ms %8.1f ms\n", "room hop (echoing room)", 0.0, 0.0);
  row("reader and mixer queue", &RunFigures::mixer);
  row("device buffer (buffer + sink)", &RunFigures::device_buffer);
  row("mouth to ear", &RunFigures::total);
  std::printf("  cushion target at the end: %u frames; floor of the defined buffers: %.0f ms\n",
              target, kFloorMs);
  std::printf("  runs whose delay stepped up by over %.0f ms and stayed: %zu of %zu\n", kStepMs,
              stepped, runs.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (std::getenv("PULSE_SERVER") == nullptr) {
    std::printf("mouth to ear: no PULSE_SERVER; run under tests/rig/with-rig\n");
    return 0;
  }
  const bool off_first = argc > 2 && std::string(argv[2]) == "off";
  for (const bool trim : {!off_first, off_first}) {
    std::vector<RunFigures> settled, joined;
    for (int run = 0; run < runs; ++run) {
      auto r = one_run(trim);
      if (!r) return 0;
      const auto& s = r->settled;
      const auto& j = r->joined;
      std::printf(
          "  run %d (trimming %s): median %.1f ms, worst %.1f ms (capture to sender %.1f, cushion "
          "%.1f, mixer %.1f, device %.1f)%s; after streams joined: median %.1f ms, worst %.1f "
          "ms (cushion %.1f)\n",
          run + 1, trim ? "on" : "off", median_of(s.total), worst_of(s.total),
          median_of(s.capture_to_sender), median_of(s.cushion), median_of(s.mixer),
          median_of(s.device_buffer), s.stepped ? ", stepped up" : "", median_of(j.total),
          worst_of(j.total), median_of(j.cushion));
      settled.push_back(std::move(r->settled));
      joined.push_back(std::move(r->joined));
    }
    report(trim ? "loopback, trimming on (target: median <= 100 ms)"
                : "loopback, trimming off (target: median <= 120 ms)",
           settled);
    report("the same, after another program's streams joined mid-call", joined);
  }
  return 0;
}
