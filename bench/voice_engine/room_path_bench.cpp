// Mouth-to-ear latency of the room path, stage by stage, on the sound server of PULSE_SERVER:
// tone bursts played into the virtual microphone are captured and published by one call of the
// program (the speaker), go through the media server stand-in (tests/sfu, loopback), and are
// played by a second call in the same process (the listener) on the speakers, whose monitor
// hears them. Both calls run the program's own room client. The sibling of the loopback report
// (mouth_to_ear_bench): the same stages, with the room hop and the jitter buffer's share in
// place of the echoing room. Prints the median and worst of each stage over repeated runs and
// the floor that the defined buffers allow. Asserts nothing.
//
//   tests/rig/with-rig build/bench/bench_voice_engine_room_path_bench [runs]
//
// Where each figure comes from:
//   mouth, ear          onsets on micfeed.monitor and spk.monitor (TimedRecorder)
//   capture to sender   mouth to the burst's first frame reaching the speaker's source (after
//                       its wait in the cushion), less that wait
//   sender cushion      frames queued behind that frame x 10 ms
//   room hop            that frame to the burst's first frame reaching the listener's track
//                       reader: the encoder's packet, the server, the jitter buffer, decoding
//                       and the engine's 10 ms playout pull
//   jitter buffer       libwebrtc's mean delay of the listener's audio over the run
//                       (jitterBufferDelay / jitterBufferEmittedCount); a mean over every
//                       sample played, the quiet between bursts included, so it can exceed the
//                       hop of a burst's first frame
//   reader and mixer    the listener's mixer: mean queue per mixed frame
//   device buffer       the playback stream's own timing (its buffer + the sink)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "audio/event_sink.h"
#include "native_mic/mic_processing_parts.h"
#include "platform/audio/audio_host.h"
#include "platform/priority/fake/fake_process_priority.h"
#include "voice_engine/call_priority.h"
#include "voice_engine/microphone_commands.h"
#include "voice_engine/room_taps.h"
#include "voice_engine/sound_probe.h"
#include "voice_engine/standin_process.h"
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
// What the defined buffers cannot go below: the loopback's floor (a capture period, the
// cushion's two frames, the mixer's 10 ms step, a playback period), one 20 ms Opus packet and
// the engine's 10 ms playout pull. The jitter buffer's own share comes on top.
constexpr double kFloorMs = 50.0 + 20.0 + 10.0;
constexpr double kTargetMs = 100.0;  // the median, mouth to ear

class NullEvents final : public morvo::audio::EventSink {
 public:
  void send(const nlohmann::json&) override {}
};

struct RunFigures {
  std::vector<double> total, capture_to_sender, cushion, room_hop, jitter_buffer, mixer,
      device_buffer;
};

// The listener's jitter buffer: libwebrtc's delay sum and emitted count over its audio.
struct JitterSums {
  double delay_s = 0.0;
  double emitted = 0.0;
};

JitterSums jitter_sums(morvo::async::Runtime& runtime, room::Room& room) {
  JitterSums sums;
  auto stats = runtime.block_on(room.get_stats());
  if (!stats.ok()) return sums;
  for (const auto* list : {&stats.value().publisher, &stats.value().subscriber}) {
    for (const auto& entry : *list) {
      if (const auto* in = std::get_if<room::InboundRtpStats>(&entry); in && in->kind == "audio") {
        sums.delay_s += in->jitter_buffer_delay_s;
        sums.emitted += double(in->jitter_buffer_emitted_count);
      }
    }
  }
  return sums;
}

// The first onset in `list` after `from` and before `before`.
std::optional<morvo::bench::OnsetTap::Onset> onset_between(
    const std::vector<morvo::bench::OnsetTap::Onset>& list, ProbeClock::time_point from,
    ProbeClock::time_point before) {
  for (const auto& x : list) {
    if (x.at > from && x.at < before) return x;
  }
  return std::nullopt;
}

std::optional<RunFigures> one_run(const morvo::bench::StandInProcess& server, int run) {
  morvo::platform::FakeProcessPriority process;
  ve::CallPriority speaker_priority(process);
  ve::CallPriority listener_priority(process);
  morvo::bench::TappedRoomClient speaker_rooms;
  morvo::bench::TappedRoomClient listener_rooms;
  morvo::async::Runtime runtime(
      morvo::async::Runtime::Options{.worker_threads = 3, .blocking_threads = 2});
  // Each side has its own sound-server host, as each program does.
  const auto speaker_audio = morvo::platform::audio::create_audio_host("morvo-bench-speaker");
  const auto listener_audio = morvo::platform::audio::create_audio_host("morvo-bench-listener");
  const auto services = [&](morvo::platform::audio::AudioHost& audio, room::RoomClient& rooms,
                            ve::CallPriority& priority) {
    return ve::VoiceServices{audio,
                             rooms,
                             priority,
                             morvo::native_mic::webrtc_processing_modules(),
                             ve::start_playback_output,
                             runtime.executor()};
  };
  auto speaker =
      std::make_shared<ve::VoiceEngine>(services(*speaker_audio, speaker_rooms, speaker_priority));
  auto listener = std::make_shared<ve::VoiceEngine>(
      services(*listener_audio, listener_rooms, listener_priority));
  const std::string room_name = "latency-" + std::to_string(::getpid()) + "-" + std::to_string(run);
  // Echo cancellation and suppression off on both: the bursts would be shaped by them.
  const auto join = [&](ve::VoiceEngine& engine, const std::string& identity) {
    return runtime.block_on(
        ve::voice_connect(engine, ve::ConnectRequest{.url = server.url(),
                                                     .token = server.token(identity, room_name),
                                                     .suppression = std::string("off"),
                                                     .echo_cancellation = false,
                                                     .events = std::make_shared<NullEvents>()}));
  };
  if (auto failed = join(*listener, "listener")) {
    std::printf("the listener did not join: %s\n", failed->c_str());
    return std::nullopt;
  }
  if (auto failed = join(*speaker, "speaker")) {
    std::printf("the speaker did not join: %s\n", failed->c_str());
    runtime.block_on(ve::voice_disconnect(*listener));
    return std::nullopt;
  }
  auto speaking = runtime.block_on(ve::current_session(*speaker));
  auto hearing = runtime.block_on(ve::current_session(*listener));
  hearing->mixer->set_trim(true);  // as the program starts its calls
  speaker_rooms.sent.watch_cushion(speaking->mic_stats);
  const auto leave = [&] {
    runtime.block_on(ve::voice_disconnect(*speaker));
    runtime.block_on(ve::voice_disconnect(*listener));
  };
  if (auto mic = runtime.block_on(ve::voice_set_mic(*speaker, true))) {
    std::printf("the microphone did not start: %s\n", mic->c_str());
    leave();
    return std::nullopt;
  }
  // The track reaches the listener and the streams settle.
  for (int i = 0; i < 100 && hearing->mixer->mixing_tracks() == 0; ++i)
    std::this_thread::sleep_for(100ms);
  if (hearing->mixer->mixing_tracks() == 0) {
    std::printf("the listener never got the speaker's track\n");
    leave();
    return std::nullopt;
  }
  std::this_thread::sleep_for(1s);

  RunFigures figures;
  std::vector<float> mouth, ear;
  ProbeClock::time_point mouth_start, ear_start;
  JitterSums before, after;
  {
    morvo::bench::TimedRecorder mouth_rec("micfeed.monitor");
    morvo::bench::TimedRecorder ear_rec("spk.monitor");
    morvo::bench::StateSampler sampler(*hearing->mixer, figures.mixer, figures.device_buffer);
    std::this_thread::sleep_for(300ms);
    (void)speaker_rooms.sent.take();
    (void)listener_rooms.heard.take();
    before = jitter_sums(runtime, *hearing->room);
    {
      morvo::bench::BurstPlayer player("micfeed", kBurstMs, kPeriodMs, 0.3f);
      if (!mouth_rec.ok() || !ear_rec.ok() || !player.ok()) {
        std::printf("cannot record or play on the sound server\n");
        leave();
        return std::nullopt;
      }
      std::this_thread::sleep_for(kRunLength);
    }
    std::this_thread::sleep_for(700ms);  // the last burst comes through
    after = jitter_sums(runtime, *hearing->room);
    mouth_rec.take(mouth, mouth_start);
    ear_rec.take(ear, ear_start);
  }
  const auto sent = speaker_rooms.sent.take();
  const auto heard = listener_rooms.heard.take();
  leave();
  if (after.emitted > before.emitted)
    figures.jitter_buffer.push_back(1000.0 * (after.delay_s - before.delay_s) /
                                    (after.emitted - before.emitted));

  for (const auto& burst :
       morvo::bench::heard_bursts(mouth, mouth_start, ear, ear_start, kPeriodMs - kBurstMs)) {
    const auto t_mouth = burst.said_at;
    const double total = burst.total_ms;
    figures.total.push_back(total);
    const auto t_ear = t_mouth + std::chrono::duration_cast<ProbeClock::duration>(
                                     std::chrono::duration<double, std::milli>(total));
    const auto out = onset_between(sent, t_mouth, t_ear);
    if (!out) continue;
    const double cushion = 10.0 * out->behind_frames;
    figures.cushion.push_back(cushion);
    figures.capture_to_sender.push_back(ms_between(t_mouth, out->at) - cushion);
    // The source saw the frame after its wait in the cushion: from there on it is the room's.
    if (const auto in = onset_between(heard, out->at, t_ear))
      figures.room_hop.push_back(ms_between(out->at, in->at));
  }
  return figures;
}

void report(const std::vector<RunFigures>& runs) {
  const auto row = [&](const char* name, std::vector<double> RunFigures::*list) {
    morvo::bench::print_stage(name, runs, list);
  };
  std::size_t bursts = 0;
  for (const auto& r : runs) bursts += r.total.size();
  std::printf("room path (target: median <= %.0f ms): %zu runs, %zu bursts\n", kTargetMs,
              runs.size(), bursts);
  std::printf("  %-34s %11s %11s\n", "stage", "median", "worst");
  row("capture to sender", &RunFigures::capture_to_sender);
  row("sender cushion (queued behind)", &RunFigures::cushion);
  row("room hop (sender to reader)", &RunFigures::room_hop);
  row("  of which jitter buffer (mean)", &RunFigures::jitter_buffer);
  row("reader and mixer queue", &RunFigures::mixer);
  row("device buffer (buffer + sink)", &RunFigures::device_buffer);
  row("mouth to ear", &RunFigures::total);
  std::printf("  floor of the defined buffers: %.0f ms (+ the jitter buffer)\n", kFloorMs);
  // As in the table: the median over the runs of each run's median.
  std::vector<double> totals, jitter_buffers;
  for (const auto& r : runs) {
    totals.push_back(median_of(r.total));
    jitter_buffers.push_back(median_of(r.jitter_buffer));
  }
  const double median = median_of(totals);
  const double floor = kFloorMs + median_of(jitter_buffers);
  if (median <= kTargetMs) {
    std::printf("  target met: median %.0f ms\n", median);
  } else {
    std::printf(
        "  target missed by %.0f ms: median %.0f ms, %.0f ms above the floor with this jitter "
        "buffer (%.0f ms)%s\n",
        median - kTargetMs, median, median - floor, floor,
        floor > kTargetMs ? ", which itself lies above the target" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (std::getenv("PULSE_SERVER") == nullptr) {
    std::printf("room path: no PULSE_SERVER; run under tests/rig/with-rig\n");
    return 0;
  }
  morvo::bench::StandInProcess server(std::string(MORVO_SOURCE_DIR) + "/tests/sfu");
  if (server.url().empty()) {
    std::printf("room path: the media server stand-in did not start (npm ci in tests/sfu?)\n");
    return 0;
  }
  std::vector<RunFigures> figures;
  for (int run = 0; run < runs; ++run) {
    auto r = one_run(server, run);
    if (!r) return 0;
    std::printf(
        "  run %d: median %.1f ms, worst %.1f ms (capture to sender %.1f, cushion %.1f, room hop "
        "%.1f, jitter buffer %.1f, mixer %.1f, device %.1f)\n",
        run + 1, median_of(r->total), worst_of(r->total), median_of(r->capture_to_sender),
        median_of(r->cushion), median_of(r->room_hop), median_of(r->jitter_buffer),
        median_of(r->mixer), median_of(r->device_buffer));
    figures.push_back(std::move(*r));
  }
  report(figures);
  return 0;
}
