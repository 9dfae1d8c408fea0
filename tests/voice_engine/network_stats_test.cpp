/*
 * Checks the JSON "network" event in two ways. The first group calls build_network_event directly
 * with hand-made statistics and counters, so unit conversion, rounding and null results can be
 * seen without a running call. The second group joins a call through the voice fixture, moves its
 * clock forward and reads what arrived on channel 1. State carries over between builds: the jitter
 * history keeps the last totals, and the windowed counters are emptied by the build that reports
 * them, so the order of calls within a test matters.
 */
#include "voice_engine/network_stats.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voice_fixture.h"

namespace morvo::voice_engine::testing {
namespace {

using platform::room::CandidatePairState;
using platform::room::CandidatePairStats;
using platform::room::InboundRtpStats;
using platform::room::LocalCandidateStats;
using platform::room::OtherStats;
using platform::room::RoomError;
using platform::room::RoomErrorKind;
using platform::room::RtcStats;
using platform::room::SessionStats;

// The defaults describe a pair that counts as the selected one, so a case names a flag or state
// just when it wants the pair ignored. local_id has to equal the id given to local(), since the
// transport is found through that link.
CandidatePairStats pair(std::string local_id, double rtt_s, bool nominated = true,
                        CandidatePairState state = CandidatePairState::Succeeded) {
  return CandidatePairStats{"CP_" + local_id, local_id, "R1", state, nominated, rtt_s};
}

LocalCandidateStats local(std::string id, std::string protocol) {
  return LocalCandidateStats{id, protocol, "host"};
}

// Both values are running totals since the stream began, not per-interval figures: delay_s is in
// seconds and emitted in samples.
InboundRtpStats audio_in(double delay_s, std::uint64_t emitted) {
  return InboundRtpStats{"IN", "audio", delay_s, emitted, 0, 0};
}

struct PathCase {
  const char* name;
  SessionStats stats;
  Json rtt_ms;
  Json transport;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of a dump of the struct's bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class SelectedPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SelectedPath, GivesRoundTripAndTransport) {
  JitterHistory history;
  MixerCounters mixer;
  MicStats mic;
  const Json event = build_network_event(GetParam().stats, history, mixer, mic, false);
  EXPECT_EQ(event["rttMs"], GetParam().rtt_ms);
  EXPECT_EQ(event["transport"], GetParam().transport);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedPath,
    ::testing::Values(
        PathCase{"nothing", {}, nullptr, nullptr},
        PathCase{"udp", {{pair("L1", 0.020), local("L1", "udp")}, {}}, 20, "UDP"},
        PathCase{"udp_any_case", {{pair("L1", 0.020), local("L1", "UDP")}, {}}, 20, "UDP"},
        PathCase{"tcp_relay", {{pair("L1", 0.080), local("L1", "tcp")}, {}}, 80, "TCP"},
        PathCase{"tls_counts_as_tcp", {{pair("L1", 0.080), local("L1", "tls")}, {}}, 80, "TCP"},
        PathCase{"halves_round_away_from_zero",
                 {{pair("L1", 0.0625), local("L1", "udp")}, {}},
                 63,
                 "UDP"},
        PathCase{"local_candidate_in_other_list",
                 {{pair("L1", 0.030)}, {local("L1", "udp")}},
                 30,
                 nullptr},
        PathCase{"not_nominated_ignored",
                 {{pair("L1", 0.030, false), local("L1", "udp")}, {}},
                 nullptr,
                 nullptr},
        PathCase{
            "not_succeeded_ignored",
            {{pair("L1", 0.030, true, CandidatePairState::InProgress), local("L1", "udp")}, {}},
            nullptr,
            nullptr},
        PathCase{"subscriber_pair_overrides_publisher",
                 {{pair("L1", 0.030), local("L1", "udp")}, {pair("L2", 0.050), local("L2", "tcp")}},
                 50,
                 "TCP"},
        PathCase{"other_entries_ignored", {{OtherStats{"T1", "transport"}}, {}}, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<PathCase>& p) { return std::string(p.param.name); });

TEST(NetworkEvent, JitterBufferIsTheDeltaPerEmittedSampleAndNullWhenTheCountDoesNotGrow) {
  JitterHistory history;
  MixerCounters mixer;
  MicStats mic;
  // Worked out tick by tick, so the expectation shows the arithmetic.
  auto run = [&](std::vector<RtcStats> publisher, std::vector<RtcStats> subscriber) {
    // The history is captured by reference, so each run is measured against the totals left by the
    // run before it. Reordering the expectations below changes their results.
    return build_network_event(SessionStats{std::move(publisher), std::move(subscriber)}, history,
                               mixer, mic, false)["jitterBufferMs"];
  };
  EXPECT_EQ(run({}, {}), nullptr);
  EXPECT_EQ(run({}, {audio_in(500.0, 10000)}), 50);  // 500 s over 10 000 samples
  EXPECT_EQ(run({audio_in(100.0, 1000)}, {audio_in(900.0, 20000)}),
            45);                                          // 500 s over 11 000 = 45.45
  EXPECT_EQ(run({}, {audio_in(900.0, 20000)}), nullptr);  // summed count went down
  // The previous run gave null but still stored its totals of 900 s and 20 000 samples. Had the
  // older 1000 s and 21 000 been kept, this would be 300 s over 9 000, or 33.
  EXPECT_EQ(run({}, {audio_in(1300.0, 30000)}), 40);      // 400 s over 10 000
  // The video stream's 100 000 samples are left out of the sum. The audio total is therefore
  // unchanged at 30 000, and a delta of zero samples gives null rather than a division by zero.
  EXPECT_EQ(run({InboundRtpStats{"V", "video", 9.0, 100000, 0, 0}}, {audio_in(1300.0, 30000)}),
            nullptr);
}

// Two builds share the same counters with nothing added in between, so the second shows which
// values the first one consumed and which it merely read.
TEST(NetworkEvent, WindowedCountersAreSwappedToZeroAndGapCountersStayCumulative) {
  JitterHistory history;
  MixerCounters mixer;
  MicStats mic;
  mixer.longest_delivery_gap_us = 250000;
  mixer.queue_sum_samples = 9600;
  mixer.mixed_frames = 4;
  mixer.trimmed_samples = 480;
  mixer.gaps = 3;
  mixer.gaps_after_trim = 1;
  mic.cushion_target_frames = 4;
  mic.send_gaps = 2;
  mic.longest_processing_us = 1500;
  mic.agc_gain_centi_db = -350;
  mic.frames = 200;
  mic.gate_open_frames = 50;
  mic.slow_frames = 1;

  const Json first = build_network_event({}, history, mixer, mic, true);
  EXPECT_EQ(first["type"], "network");
  EXPECT_EQ(first["deliveryWaitMs"], 250.0);
  EXPECT_EQ(first["playbackQueueMs"], 50.0);  // 2400 samples per frame at 48 kHz
  EXPECT_EQ(first["playbackTrimmedMs"], 10.0);
  EXPECT_EQ(first["playbackGaps"], 3);
  EXPECT_EQ(first["playbackGapsAfterTrim"], 1);
  EXPECT_EQ(first["priorityRaised"], true);
  // Four frames of 10 ms each.
  EXPECT_EQ(first["sendCushionMs"], 40);
  EXPECT_EQ(first["sendGaps"], 2);
  EXPECT_EQ(first["cleanupMs"], 1.5);
  EXPECT_EQ(first["slowFrames"], 1);
  EXPECT_EQ(first["agcGainDb"], -3.5);
  // 50 open frames out of 200.
  EXPECT_EQ(first["gateOpenPct"], 25.0);

  const Json second = build_network_event({}, history, mixer, mic, false);
  EXPECT_EQ(second["deliveryWaitMs"], 0.0);
  EXPECT_EQ(second["playbackQueueMs"], 0.0);
  EXPECT_EQ(second["playbackTrimmedMs"], 0.0);
  EXPECT_EQ(second["cleanupMs"], 0.0);
  EXPECT_EQ(second["slowFrames"], 0);
  // The frame count was swapped to zero as well, so there is no base for a percentage. Null keeps
  // "no frames seen" apart from a gate that stayed shut, which would be 0.
  EXPECT_EQ(second["gateOpenPct"], nullptr);
  EXPECT_EQ(second["playbackGaps"], 3);
  EXPECT_EQ(second["playbackGapsAfterTrim"], 1);
  EXPECT_EQ(second["sendGaps"], 2);
  EXPECT_EQ(second["sendCushionMs"], 40);
  EXPECT_EQ(second["agcGainDb"], -3.5);
  EXPECT_EQ(second["priorityRaised"], false);
}

TEST(NetworkEvent, MicrophoneNotStartedGivesZerosAndNullGate) {
  JitterHistory history;
  MixerCounters mixer;
  MicStats mic;
  const Json event = build_network_event({}, history, mixer, mic, false);
  EXPECT_EQ(event["gateOpenPct"], nullptr);
  EXPECT_EQ(event["cleanupMs"], 0.0);
  EXPECT_EQ(event["sendCushionMs"], 0);
  EXPECT_EQ(event["sendGaps"], 0);
  EXPECT_EQ(event["jitterBufferMs"], nullptr);
  EXPECT_EQ(event["playbackQueueMs"], 0.0);
  // Counts the keys, so a field that is left out instead of being sent as null or zero fails here.
  // A new field in the event needs this number raised.
  EXPECT_EQ(event.size(), 16u);
}

class NetworkStatsTask : public VoiceFixture {
 protected:
  // The first network event has already been sent when this returns, so anything that should shape
  // that event must be set up before the call.
  void join() {
    auto joining = connect();
    run_until([&] { return joining.answered(); });
    ASSERT_TRUE(joining.answer().ok);
  }
  std::vector<Json> network() { return channels->get(1)->of_type("network"); }
};

TEST_F(NetworkStatsTask, SendsAtOnceThenEveryTwoSeconds) {
  join();
  EXPECT_EQ(network().size(), 1u);
  // Stops 10 ms short of the period to show that the second event isn't early; the next step lands
  // exactly on 2 s.
  runtime.advance(1990ms);
  EXPECT_EQ(network().size(), 1u);
  runtime.advance(10ms);
  EXPECT_EQ(network().size(), 2u);
  runtime.advance(4s);
  EXPECT_EQ(network().size(), 4u);
}

TEST_F(NetworkStatsTask, FailedRequestsSendNothingAndTheNextEventCoversTheWholeSpan) {
  join();
  auto call = session();
  auto room = rooms.room(0);
  // The two scripted errors are used up by the requests at 2 s and 4 s, as the one at joining has
  // already been answered. The request at 6 s succeeds again.
  room->script_stats(RoomError{RoomErrorKind::Connection, "reconnecting"});
  room->script_stats(RoomError{RoomErrorKind::Connection, "reconnecting"});
  call->mixer->counters().trimmed_samples += 480;
  call->mic_stats->slow_frames += 1;
  runtime.advance(2s);
  call->mixer->counters().trimmed_samples += 480;
  call->mixer->counters().longest_delivery_gap_us.store(300000);
  runtime.advance(2s);
  call->mixer->counters().trimmed_samples += 480;
  call->mic_stats->slow_frames += 2;
  EXPECT_EQ(network().size(), 1u);
  runtime.advance(2s);
  auto events = network();
  ASSERT_EQ(events.size(), 2u);
  // Three additions of 480 samples make 1440, which is 30 ms at 48 kHz. The counters may be
  // swapped to zero only after a request succeeds; swapping them before a failed one would lose
  // the first two additions.
  EXPECT_EQ(events[1]["playbackTrimmedMs"], 30.0);
  EXPECT_EQ(events[1]["slowFrames"], 3);
  EXPECT_EQ(events[1]["deliveryWaitMs"], 300.0);
}

struct PriorityCase {
  const char* name;
  bool flag;
  bool refused;
  bool reported;
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }

class PriorityRaised : public NetworkStatsTask,
                       public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(PriorityRaised, IsTrueOnlyWhenTheRaiseWasGranted) {
  // Both switches are set before joining because the raise is attempted, and its outcome reported,
  // by the time the first event goes out.
  priority.set_raise_flag(GetParam().flag);
  process.refuse_raise(GetParam().refused);
  join();
  ASSERT_EQ(network().size(), 1u);
  EXPECT_EQ(network()[0]["priorityRaised"], GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(Cases, PriorityRaised,
                         ::testing::Values(PriorityCase{"granted", true, false, true},
                                           PriorityCase{"refused_by_the_system", true, true, false},
                                           PriorityCase{"not_wanted", false, false, false}),
                         [](const ::testing::TestParamInfo<PriorityCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(NetworkStatsTask, EndsAtItsFirstLookAtTheStopFlag) {
  join();
  auto leaving = send("voice_disconnect");
  run_until([&] { return leaving.answered(); });
  const auto calls = rooms.room(0)->stats_calls();
  runtime.advance(2s);
  runtime.advance(10s);
  // One more request is allowed for a wait that was already running when the call ended. A task
  // that kept going would have made about six in these 12 s.
  EXPECT_LE(rooms.room(0)->stats_calls(), calls + 1);
  EXPECT_EQ(live_calls(), 0u);
}

}  // namespace
}  // namespace morvo::voice_engine::testing
