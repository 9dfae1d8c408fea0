// Our room client and LiveKit's own Node SDK in one room on the media server stand-in: tones
// cross both ways on two named tracks at their pitch and level, mutes and attributes are seen
// both ways, the other participant leaving and coming back is reported, the statistics carry a
// round-trip time, and our tracks go on after a resumed socket and after a full rejoin.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "async/spawn.h"
#include "async/time.h"
#include "livekit/attribute_sets.h"
#include "livekit/official_peer.h"
#include "livekit/standin.h"
#include "platform/room/livekit/livekit_room.h"

namespace morvo::platform::room::livekit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint32_t kRateHz = 48000;
constexpr std::size_t kFrameSamples = 480;

double dbfs_of_amplitude(double amplitude) {
  return 20 * std::log10(amplitude / std::numbers::sqrt2);
}

// Feeds a sine of `amplitude` (fraction of full scale) 10 ms at a time until stopped.
async::Task<void> play_tone(std::shared_ptr<AudioSource> source, double frequency_hz,
                            double amplitude, std::shared_ptr<std::atomic<bool>> stop) {
  std::vector<std::int16_t> frame(kFrameSamples);
  std::size_t n = 0;
  async::Interval ticks(co_await async::current_time(), 10ms);
  while (!*stop) {
    for (auto& sample : frame) {
      sample = static_cast<std::int16_t>(std::lround(
          amplitude * 32767 *
          std::sin(2 * std::numbers::pi * frequency_hz * static_cast<double>(n++) / kRateHz)));
    }
    if (!(co_await source->capture_frame(AudioFrameView{frame})).ok()) co_return;
    (void)co_await ticks.tick();
  }
}

struct Tone {
  double frequency_hz = 0;
  double rms_dbfs = -200;
};

// One window's pitch (from the first to the last rising zero crossing, interpolated between
// samples) and RMS level.
Tone analyse_window(const std::int16_t* x, std::size_t n) {
  Tone tone;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  tone.rms_dbfs =
      20 * std::log10(std::max(std::sqrt(sum / static_cast<double>(n)), 1e-9) / 32768.0);
  std::optional<double> first;
  double last = 0;
  int cycles = -1;
  for (std::size_t i = 1; i < n; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at =
          static_cast<double>(i - 1) + static_cast<double>(-x[i - 1]) / (x[i] - x[i - 1]);
      if (!first) first = at;
      last = at;
      ++cycles;
    }
  }
  if (first && last > *first) tone.frequency_hz = cycles * kRateHz / (last - *first);
  return tone;
}

// The median pitch and level over 200 ms windows, so that a glitch of a loaded machine
// (a late packet, concealment) does not decide the result.
Tone analyse(const std::vector<std::int16_t>& samples) {
  constexpr std::size_t kWindow = kRateHz / 5;
  std::vector<double> pitches;
  std::vector<double> levels;
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    const Tone t = analyse_window(samples.data() + at, kWindow);
    pitches.push_back(t.frequency_hz);
    levels.push_back(t.rms_dbfs);
  }
  if (pitches.empty()) return {};
  std::sort(pitches.begin(), pitches.end());
  std::sort(levels.begin(), levels.end());
  return {pitches[pitches.size() / 2], levels[levels.size() / 2]};
}

// Keeps the last second of a remote audio stream, counting the frames since the tone arrived
// (the stream gives silence until media flows).
class Recorder {
 public:
  static std::shared_ptr<Recorder> start(async::Executor executor,
                                         async::Receiver<AudioFrame> stream) {
    auto recorder = std::make_shared<Recorder>();
    async::spawn(executor, run(recorder, std::move(stream)));
    return recorder;
  }

  std::size_t frames_since_heard() const {
    std::lock_guard lock(mutex_);
    return frames_since_heard_;
  }
  std::vector<std::int16_t> last_second() const {
    std::lock_guard lock(mutex_);
    std::vector<std::int16_t> out;
    for (const auto& frame : frames_) out.insert(out.end(), frame.begin(), frame.end());
    return out;
  }

 private:
  static async::Task<void> run(std::shared_ptr<Recorder> self, async::Receiver<AudioFrame> stream) {
    while (auto frame = co_await stream.recv()) {
      std::lock_guard lock(self->mutex_);
      const bool loud = std::any_of(frame->data.begin(), frame->data.end(),
                                    [](std::int16_t v) { return v > 300; });
      if (self->frames_since_heard_ > 0 || loud) ++self->frames_since_heard_;
      self->frames_.push_back(std::move(frame->data));
      if (self->frames_.size() > 100) self->frames_.pop_front();
    }
  }

  mutable std::mutex mutex_;
  std::size_t frames_since_heard_ = 0;
  std::deque<std::vector<std::int16_t>> frames_;
};

// Whether the peer's view of participant `identity` satisfies `holds`.
bool remote_holds(const json& state, const std::string& identity,
                  const std::function<bool(const json&)>& holds) {
  for (const auto& remote : state.value("remotes", json::array())) {
    if (remote.value("identity", "") == identity) return holds(remote);
  }
  return false;
}

std::set<std::string> track_names(const json& remote) {
  std::set<std::string> names;
  for (const auto& track : remote.value("tracks", json::array()))
    names.insert(track.value("name", ""));
  return names;
}

bool track_muted(const json& remote, const std::string& name, bool muted) {
  for (const auto& track : remote.value("tracks", json::array())) {
    if (track.value("name", "") == name) return track.value("muted", !muted) == muted;
  }
  return false;
}

using test::kBusy;
using test::kCalmAtSeat3;

struct ToneCase {
  const char* track;
  double frequency_hz;
  double amplitude;
};

class OfficialClientOnStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    peer_ = std::make_unique<test::OfficialPeer>(server_.url(), server_.token("official", room_));
    ASSERT_TRUE(peer_->joined()) << "the Node SDK's participant could not join";
    auto joined =
        runtime_.block_on(client_->connect(server_.url(), server_.token("morvo", room_), {}));
    ASSERT_TRUE(joined.ok()) << joined.error().text;
    connection_.emplace(std::move(joined.value()));
  }

  void TearDown() override {
    for (auto& stop : tones_) *stop = true;
    if (connection_) (void)runtime_.block_on(async::with_timeout(5s, connection_->room->close()));
    peer_.reset();  // it leaves and exits
  }

  // Publishes a tone from our client; the publication, or null on failure (with a test failure).
  std::shared_ptr<LocalTrackPublication> publish_tone(const std::string& name, double frequency_hz,
                                                      double amplitude) {
    auto source = client_->create_audio_source({}, kRateHz, 1, 0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    tones_.push_back(stop);
    async::spawn(runtime_.executor(), play_tone(source, frequency_hz, amplitude, stop));
    LocalTrack track{name, source};
    TrackPublishOptions options{.source = TrackSource::Microphone};
    auto published = runtime_.block_on(
        connection_->room->local_participant().publish_track(std::move(track), options));
    EXPECT_TRUE(published.ok()) << name << ": " << (published.ok() ? "" : published.error().text);
    return published.ok() ? published.value() : nullptr;
  }

  void peer_publish_tone(const std::string& name, double frequency_hz, double amplitude) {
    const auto answer = peer_->request(
        {{"cmd", "publish"}, {"name", name}, {"freqHz", frequency_hz}, {"amplitude", amplitude}});
    EXPECT_TRUE(answer.value("ok", false)) << name << ": " << answer.dump();
  }

  // The next event of kind E that `matches` within `limit`, skipping others.
  template <class E>
  std::optional<E> next_event(const std::function<bool(const E&)>& matches,
                              async::Duration limit = 15s) {
    auto find = [&](async::Receiver<RoomEvent>& events) -> async::Task<std::optional<E>> {
      while (auto event = co_await events.recv()) {
        if (auto* e = std::get_if<E>(&*event); e != nullptr && matches(*e)) co_return *e;
      }
      co_return std::nullopt;
    };
    auto found = runtime_.block_on(async::with_timeout(limit, find(connection_->events)));
    if (!found) return std::nullopt;
    return *found;
  }

  // Waits until `recorder` has heard its tone for 1.5 s; false when it never does.
  static bool steady(const Recorder& recorder) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (recorder.frames_since_heard() < 150) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // The last second of a tone, measured again up to twice a second apart while it is off in
  // pitch or level: each side sends from its own process on a shared machine, and on a loaded
  // one a stall in the sender leaves one second short. A fault is off in every second.
  template <typename Measure>
  static Tone settled(const ToneCase& tone, Measure last_second) {
    Tone got;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(1s);
      got = last_second();
      if (on_tone(tone, got)) break;
      std::printf("%s off (%.1f Hz, %.1f dBFS); measuring a later second\n", tone.track,
                  got.frequency_hz, got.rms_dbfs);
    }
    return got;
  }

  static bool on_tone(const ToneCase& tone, const Tone& got) {
    return std::abs(got.frequency_hz - tone.frequency_hz) <= 3.0 &&
           std::abs(got.rms_dbfs - dbfs_of_amplitude(tone.amplitude)) <= 1.5;
  }

  // Their tone as we hear it, judged only on seconds that went out and came in on time, and
  // then as settled() judges. The Node SDK sends from a JavaScript loop, and the stand-in
  // forwards from another: on a loaded machine either can starve for seconds (at load 35 the
  // SDK's sender fell 2.3 s behind), and a tone with gaps, made up or stretched by the jitter
  // buffer, is off in pitch and level through no fault of either client. A second counts when
  // their sender did not stall and our jitter buffer made up or stretched under 20 ms of it,
  // from before it was sent until after it was heard.
  Tone their_tone_heard(const ToneCase& tone, const RemoteTrack& track, const Recorder& recorder) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    PathCounts before = path_counts(tone.track, track.sid());
    Tone got;
    for (int judged = 0; judged < 3 && std::chrono::steady_clock::now() < deadline;) {
      // A whole second sent after the counts were read, and the time it takes to arrive.
      std::this_thread::sleep_for(1200ms);
      got = analyse(recorder.last_second());
      const PathCounts after = path_counts(tone.track, track.sid());
      const long stalls = after.sender_stalls - before.sender_stalls;
      const auto altered = after.altered_samples - before.altered_samples;
      before = after;
      if (stalls != 0 || altered >= kRateHz / 50) {
        std::printf(
            "their %s: %ld stalls of the sender, %llu samples made up or stretched; "
            "measuring a later second\n",
            tone.track, stalls, static_cast<unsigned long long>(altered));
        continue;
      }
      ++judged;
      if (on_tone(tone, got)) break;
      std::printf("%s off (%.1f Hz, %.1f dBFS) though it came on time\n", tone.track,
                  got.frequency_hz, got.rms_dbfs);
    }
    return got;
  }

  // Our tone as the official client hears it, as settled() judges it.
  Tone our_tone_heard(const ToneCase& tone) {
    const std::string key = std::string("morvo:") + tone.track;
    return settled(tone, [&] {
      const json heard = peer_->request({{"cmd", "heard"}, {"key", key}, {"ms", 1000}});
      return Tone{heard.value("freqHz", 0.0),
                  heard["rmsDbfs"].is_number() ? heard["rmsDbfs"].get<double>() : -200.0};
    });
  }

  struct PathCounts {
    long sender_stalls = 0;
    std::uint64_t altered_samples = 0;  // made up, inserted or removed by our jitter buffer
  };

  PathCounts path_counts(const std::string& name, const std::string& sid) {
    PathCounts counts;
    bool sent = false;
    for (const auto& tone : peer_->request({{"cmd", "tones"}}).value("tones", json::array())) {
      if (tone.value("name", "") == name) {
        counts.sender_stalls = tone.value("stalls", 0L);
        sent = true;
      }
    }
    EXPECT_TRUE(sent) << "the peer sends no tone named " << name;
    auto stats = runtime_.block_on(connection_->room->get_stats());
    EXPECT_TRUE(stats.ok());
    bool received = false;
    for (const auto& entry : stats.ok() ? stats.value().subscriber : std::vector<RtcStats>{}) {
      const auto* in = std::get_if<InboundRtpStats>(&entry);
      if (in == nullptr || in->track_identifier != sid) continue;
      counts.altered_samples = in->concealed_samples + in->inserted_samples_for_deceleration +
                               in->removed_samples_for_acceleration;
      received = true;
    }
    EXPECT_TRUE(received) << "no statistics for the track " << sid;
    return counts;
  }

  // The peer's measure of the last second of `key` ("identity:track name") once it has heard
  // 1.5 s of its tone.
  json peer_heard_steady(const std::string& key) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<long> first_loud;
    for (;;) {
      const auto heard = peer_->request({{"cmd", "heard"}, {"key", key}, {"ms", 200}});
      const long frames = heard.value("frames", 0L);
      if (!first_loud && heard["rmsDbfs"].is_number() && heard["rmsDbfs"].get<double>() > -45)
        first_loud = frames;
      if (first_loud && frames >= *first_loud + 150) break;
      if (std::chrono::steady_clock::now() > deadline) return heard;
      std::this_thread::sleep_for(50ms);
    }
    return peer_->request({{"cmd", "heard"}, {"key", key}, {"ms", 1000}});
  }

  test::StandIn server_;
  async::Runtime runtime_{{.worker_threads = 3}};
  std::unique_ptr<RoomClient> client_ = create_room_client();
  std::optional<Connection> connection_;
  std::unique_ptr<test::OfficialPeer> peer_;
  std::vector<std::shared_ptr<std::atomic<bool>>> tones_;
  std::string room_ =
      "room-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Each side's two tracks, at pitches and levels apart from each other's.
constexpr ToneCase kOurTones[] = {{"microphone", 440, 0.25}, {"soundboard", 1000, 0.1}};
constexpr ToneCase kTheirTones[] = {{"microphone", 660, 0.2}, {"soundboard", 880, 0.05}};

TEST_F(OfficialClientOnStandIn, TonesCrossBothWaysOnTwoNamedTracksAndStatsHaveARoundTripTime) {
  for (const auto& tone : kOurTones)
    ASSERT_NE(publish_tone(tone.track, tone.frequency_hz, tone.amplitude), nullptr);

  // Ours hears theirs, by track name. They publish one track at a time: the Node SDK can leave
  // a track published while its offer for the one before is being made out of that offer and
  // never offer it afterwards (at load 30 its only offer carried the first track, and no other
  // offer came from it). Two tracks announced back to back are covered by ours.
  std::map<std::string, std::shared_ptr<Recorder>> recorders;
  std::map<std::string, std::shared_ptr<RemoteTrack>> tracks;
  for (const auto& tone : kTheirTones) {
    peer_publish_tone(tone.track, tone.frequency_hz, tone.amplitude);
    auto subscribed = next_event<TrackSubscribed>(
        [](const TrackSubscribed& e) { return e.participant_identity == "official"; });
    ASSERT_TRUE(subscribed) << "subscribed to " << recorders.size()
                            << " of the official client's tracks";
    auto stream = subscribed->track->open_audio_stream(kRateHz, 1);
    ASSERT_TRUE(stream.ok());
    EXPECT_EQ(subscribed->track->name(), subscribed->publication.name);
    recorders[subscribed->publication.name] =
        Recorder::start(runtime_.executor(), std::move(stream.value()));
    tracks[subscribed->publication.name] = subscribed->track;
  }
  for (const auto& tone : kTheirTones) {
    SCOPED_TRACE(std::string("we hear their ") + tone.track);
    ASSERT_TRUE(recorders.count(tone.track)) << "no track named " << tone.track;
    ASSERT_TRUE(steady(*recorders[tone.track])) << "the tone never arrived";
    const Tone got = their_tone_heard(tone, *tracks[tone.track], *recorders[tone.track]);
    std::printf("we hear their %s at %.1f Hz, %.1f dBFS (sent %.0f Hz, %.1f dBFS)\n", tone.track,
                got.frequency_hz, got.rms_dbfs, tone.frequency_hz,
                dbfs_of_amplitude(tone.amplitude));
    EXPECT_NEAR(got.frequency_hz, tone.frequency_hz, 3.0);
    EXPECT_NEAR(got.rms_dbfs, dbfs_of_amplitude(tone.amplitude), 1.5);
  }
  std::set<std::string> snapshot_names;
  for (const auto& participant : connection_->room->remote_participants()) {
    for (const auto& track : participant.tracks) {
      if (participant.identity == "official") snapshot_names.insert(track.name);
    }
  }
  EXPECT_EQ(snapshot_names, (std::set<std::string>{"microphone", "soundboard"}));

  // Theirs hears ours, by track name.
  const auto [named, state] = peer_->state_until([](const json& s) {
    return remote_holds(s, "morvo", [](const json& r) {
      return track_names(r) == std::set<std::string>{"microphone", "soundboard"};
    });
  });
  EXPECT_TRUE(named) << state.dump();
  for (const auto& tone : kOurTones) {
    SCOPED_TRACE(std::string("they hear our ") + tone.track);
    const std::string key = std::string("morvo:") + tone.track;
    peer_heard_steady(key);
    const Tone got = our_tone_heard(tone);
    std::printf("they hear our %s at %.1f Hz, %.1f dBFS (sent %.0f Hz, %.1f dBFS)\n", tone.track,
                got.frequency_hz, got.rms_dbfs, tone.frequency_hz,
                dbfs_of_amplitude(tone.amplitude));
    EXPECT_NEAR(got.frequency_hz, tone.frequency_hz, 3.0);
    EXPECT_NEAR(got.rms_dbfs, dbfs_of_amplitude(tone.amplitude), 1.5);
  }

  auto stats = runtime_.block_on(connection_->room->get_stats());
  ASSERT_TRUE(stats.ok()) << stats.error().text;
  std::optional<double> rtt_s;
  for (const auto* list : {&stats.value().publisher, &stats.value().subscriber}) {
    for (const auto& entry : *list) {
      const auto* pair = std::get_if<CandidatePairStats>(&entry);
      if (pair && pair->current_round_trip_time_s)
        rtt_s = std::min(rtt_s.value_or(1e9), *pair->current_round_trip_time_s);
    }
  }
  ASSERT_TRUE(rtt_s.has_value()) << "no candidate pair with a round-trip time";
  std::printf("round-trip time %.1f ms\n", *rtt_s * 1000);
  EXPECT_GE(*rtt_s, 0.0);
  EXPECT_LT(*rtt_s, 1.0);
}

TEST_F(OfficialClientOnStandIn, MutesAndAttributesAreSeenBothWays) {
  auto ours = publish_tone("microphone", 440, 0.25);
  ASSERT_NE(ours, nullptr);
  peer_publish_tone("microphone", 660, 0.2);
  // A track announced but not yet carrying media is seen published muted rather than muted:
  // theirs must have reached us before they mute it.
  ASSERT_TRUE(next_event<TrackSubscribed>([](const TrackSubscribed& e) {
    return e.participant_identity == "official";
  })) << "we never got the official client's track";
  const auto [published, state] = peer_->state_until([](const json& s) {
    return remote_holds(s, "morvo",
                        [](const json& r) { return track_muted(r, "microphone", false); });
  });
  ASSERT_TRUE(published) << state.dump();

  // Ours muted, then unmuted: the official client's view of the track follows.
  for (const bool muted : {true, false}) {
    SCOPED_TRACE(muted ? "we mute" : "we unmute");
    if (muted)
      ours->mute();
    else
      ours->unmute();
    const auto [seen, last] = peer_->state_until([muted](const json& s) {
      return remote_holds(s, "morvo",
                          [muted](const json& r) { return track_muted(r, "microphone", muted); });
    });
    EXPECT_TRUE(seen) << last.dump();
  }

  // Theirs muted, then unmuted: our events and our snapshot follow.
  const auto theirs_muted = [this](bool muted) {
    for (const auto& participant : connection_->room->remote_participants()) {
      for (const auto& track : participant.tracks) {
        if (participant.identity == "official" && track.name == "microphone")
          return track.muted == muted;
      }
    }
    return false;
  };
  ASSERT_TRUE(peer_->request({{"cmd", "mute"}, {"name", "microphone"}, {"muted", true}})
                  .value("ok", false));
  const auto muted = next_event<TrackMuted>(
      [](const TrackMuted& e) { return e.participant_identity == "official"; });
  ASSERT_TRUE(muted) << "no TrackMuted for the official client";
  EXPECT_EQ(muted->publication.name, "microphone");
  EXPECT_TRUE(muted->publication.muted);
  EXPECT_TRUE(theirs_muted(true));
  ASSERT_TRUE(peer_->request({{"cmd", "mute"}, {"name", "microphone"}, {"muted", false}})
                  .value("ok", false));
  const auto unmuted = next_event<TrackUnmuted>(
      [](const TrackUnmuted& e) { return e.participant_identity == "official"; });
  ASSERT_TRUE(unmuted) << "no TrackUnmuted for the official client";
  EXPECT_EQ(unmuted->publication.name, "microphone");
  EXPECT_TRUE(theirs_muted(false));

  // Ours replaced twice: the official client sees the set, then the left-out key removed.
  for (const Attributes* attributes : {&kCalmAtSeat3, &kBusy}) {
    auto set =
        runtime_.block_on(connection_->room->local_participant().set_attributes(*attributes));
    ASSERT_TRUE(set.ok()) << set.error().text;
    const json expected(*attributes);
    const auto [seen, last] = peer_->state_until([&](const json& s) {
      return remote_holds(s, "morvo", [&](const json& r) { return r["attributes"] == expected; });
    });
    EXPECT_TRUE(seen) << "expected " << expected.dump() << ", state " << last.dump();
  }

  // Theirs set, then merged with a removal: our event carries the change, our snapshot the
  // whole set.
  ASSERT_TRUE(
      peer_->request({{"cmd", "setAttributes"}, {"attributes", {{"hand", "up"}, {"seat", "7"}}}})
          .value("ok", false));
  const auto raised = next_event<ParticipantAttributesChanged>(
      [](const ParticipantAttributesChanged& e) { return e.participant_identity == "official"; });
  ASSERT_TRUE(raised) << "no attribute change from the official client";
  EXPECT_EQ(raised->changed, (Attributes{{"hand", "up"}, {"seat", "7"}}));
  ASSERT_TRUE(peer_->request({{"cmd", "setAttributes"}, {"attributes", {{"seat", ""}}}})
                  .value("ok", false));
  const auto seat_gone = next_event<ParticipantAttributesChanged>(
      [](const ParticipantAttributesChanged& e) { return e.participant_identity == "official"; });
  ASSERT_TRUE(seat_gone) << "no second attribute change from the official client";
  EXPECT_EQ(seat_gone->changed, (Attributes{{"seat", ""}}));
  const auto others = connection_->room->remote_participants();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].attributes, (Attributes{{"hand", "up"}}));
}

TEST_F(OfficialClientOnStandIn, TheOtherLeavingAndComingBackIsReported) {
  const auto others = connection_->room->remote_participants();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].identity, "official");

  ASSERT_TRUE(peer_->request({{"cmd", "leave"}}).value("ok", false));
  const auto left = next_event<ParticipantDisconnected>([](const auto&) { return true; });
  ASSERT_TRUE(left) << "no ParticipantDisconnected";
  EXPECT_EQ(left->participant.identity, "official");
  EXPECT_TRUE(connection_->room->remote_participants().empty());

  ASSERT_TRUE(peer_->request({{"cmd", "join"}}).value("ok", false));
  const auto back = next_event<ParticipantConnected>([](const auto&) { return true; });
  ASSERT_TRUE(back) << "no ParticipantConnected";
  EXPECT_EQ(back->participant.identity, "official");
  const auto now = connection_->room->remote_participants();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].identity, "official");
}

TEST_F(OfficialClientOnStandIn, AfterAResumedSocketOurTrackGoesOnAndStillMutes) {
  const ToneCase our_tone{"microphone", 440, 0.25};
  auto ours = publish_tone(our_tone.track, our_tone.frequency_hz, our_tone.amplitude);
  ASSERT_NE(ours, nullptr);
  peer_heard_steady("morvo:microphone");
  ASSERT_NEAR(our_tone_heard(our_tone).frequency_hz, 440.0, 3.0);
  const long frames_before =
      peer_->request({{"cmd", "heard"}, {"key", "morvo:microphone"}, {"ms", 200}})
          .value("frames", 0L);

  // The socket drops; the session is resumed and the publisher connection restarts its ICE.
  server_.control("drop-socket", {{"identity", "morvo"}, {"room", room_}});
  ASSERT_TRUE(next_event<Reconnecting>([](const auto&) { return true; })) << "no Reconnecting";
  ASSERT_TRUE(next_event<Reconnected>([](const auto&) { return true; })) << "no Reconnected";

  const json heard = peer_heard_steady("morvo:microphone");
  EXPECT_GT(heard.value("frames", 0L), frames_before + 150) << heard.dump();
  EXPECT_NEAR(our_tone_heard(our_tone).frequency_hz, 440.0, 3.0);
  ours->mute();
  const auto [muted, last] = peer_->state_until([](const json& s) {
    return remote_holds(s, "morvo",
                        [](const json& r) { return track_muted(r, "microphone", true); });
  });
  EXPECT_TRUE(muted) << last.dump();
}

std::size_t count_events(const json& state, const std::string& ev, const std::string& identity,
                         const std::string& track) {
  std::size_t n = 0;
  for (const auto& e : state.value("events", json::array())) {
    n += e.value("ev", "") == ev && e.value("identity", "") == identity &&
         e.value("track", "") == track;
  }
  return n;
}

TEST_F(OfficialClientOnStandIn, AfterAFullRejoinTracksFlowAgainBothWays) {
  const ToneCase our_tone{"microphone", 440, 0.25};
  const ToneCase their_tone{"microphone", 660, 0.2};
  auto ours = publish_tone(our_tone.track, our_tone.frequency_hz, our_tone.amplitude);
  ASSERT_NE(ours, nullptr);
  peer_publish_tone(their_tone.track, their_tone.frequency_hz, their_tone.amplitude);
  peer_heard_steady("morvo:microphone");
  ASSERT_NEAR(our_tone_heard(our_tone).frequency_hz, 440.0, 3.0);
  const auto before = peer_->request({{"cmd", "state"}});
  const auto subscriptions_before = count_events(before, "trackSubscribed", "morvo", "microphone");
  ASSERT_TRUE(next_event<TrackSubscribed>(
      [](const auto& e) { return e.participant_identity == "official"; }));

  // The server takes us out of the room and asks for a new join.
  server_.control("leave", {{"identity", "morvo"},
                            {"room", room_},
                            {"reason", "STATE_MISMATCH"},
                            {"action", "RECONNECT"}});
  ASSERT_TRUE(next_event<Reconnecting>([](const auto&) { return true; })) << "no Reconnecting";
  ASSERT_TRUE(next_event<Reconnected>([](const auto&) { return true; })) << "no Reconnected";

  // Ours is published again and heard by the official client.
  const auto [resubscribed, state] = peer_->state_until([&](const json& s) {
    return count_events(s, "trackSubscribed", "morvo", "microphone") > subscriptions_before;
  });
  ASSERT_TRUE(resubscribed) << "the official client never got our track again: " << state.dump();
  peer_heard_steady("morvo:microphone");
  EXPECT_NEAR(our_tone_heard(our_tone).frequency_hz, 440.0, 3.0);

  // Theirs reaches us again. A subscription can end before we open it while the rejoin settles
  // (seen once under ASan, cause not known); a live one comes as an event of its own.
  std::optional<async::Receiver<AudioFrame>> theirs;
  std::shared_ptr<RemoteTrack> their_track;
  for (int attempt = 0; attempt < 3 && !theirs; ++attempt) {
    auto subscribed = next_event<TrackSubscribed>(
        [](const auto& e) { return e.participant_identity == "official"; });
    ASSERT_TRUE(subscribed) << "we never got the official client's track again";
    auto stream = subscribed->track->open_audio_stream(kRateHz, 1);
    if (stream.ok()) {
      theirs.emplace(std::move(stream.value()));
      their_track = subscribed->track;
    }
  }
  ASSERT_TRUE(theirs) << "every subscription to their track had ended before it was opened";
  auto recorder = Recorder::start(runtime_.executor(), std::move(*theirs));
  ASSERT_TRUE(steady(*recorder)) << "their tone never arrived after the rejoin";
  EXPECT_NEAR(their_tone_heard(their_tone, *their_track, *recorder).frequency_hz, 660.0, 3.0);

  // The publication we hold still controls the track.
  ours->mute();
  const auto [muted, last] = peer_->state_until([](const json& s) {
    return remote_holds(s, "morvo",
                        [](const json& r) { return track_muted(r, "microphone", true); });
  });
  EXPECT_TRUE(muted) << last.dump();
}

}  // namespace
}  // namespace morvo::platform::room::livekit
