// Audio through the media server stand-in between two of our clients: a tone published by one
// arrives at the other at its frequency and level, mute is seen by the other side, and the
// statistics carry a round-trip time; whichever connection the server makes the primary one.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

#include "async/runtime.h"
#include "async/time.h"
#include "livekit/next_event.h"
#include "livekit/play_tone.h"
#include "livekit/standin.h"
#include "platform/room/livekit/livekit_room.h"

namespace morvo::platform::room::livekit {
namespace {

using namespace std::chrono_literals;

using test::next_event;
using test::play_tone;

struct ToneMeasure {
  double frequency_hz = 0;
  double rms = 0;
};

// Frequency from zero crossings and RMS over the frames given.
ToneMeasure measure(const std::vector<std::int16_t>& samples) {
  ToneMeasure m;
  if (samples.size() < 2) return m;
  std::size_t crossings = 0;
  double sum = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  m.frequency_hz =
      static_cast<double>(crossings) / 2.0 / (static_cast<double>(samples.size()) / 48000.0);
  m.rms = std::sqrt(sum / static_cast<double>(samples.size()));
  return m;
}

// Whether the server makes the subscriber connection the primary one (offered at join) or the
// publisher one (the subscriber is offered only once there is media to receive).
class RoomAudioOnStandIn : public ::testing::TestWithParam<bool> {};

TEST_P(RoomAudioOnStandIn, ToneArrivesAtFrequencyAndLevelAndMuteIsSeen) {
  test::StandIn server({GetParam() ? "SFU_SUBSCRIBER_PRIMARY=1" : "SFU_SUBSCRIBER_PRIMARY=0"});
  ASSERT_TRUE(server.running());
  async::Runtime runtime({.worker_threads = 3});
  auto client = create_room_client();
  std::atomic<bool> stop{false};
  runtime.block_on([&]() -> async::Task<void> {
    auto alice_joined = co_await client->connect(server.url(), server.token("alice", "tone"), {});
    auto bob_joined = co_await client->connect(server.url(), server.token("bob", "tone"), {});
    EXPECT_TRUE(alice_joined.ok() && bob_joined.ok());
    if (!alice_joined.ok() || !bob_joined.ok()) co_return;
    Connection alice = std::move(alice_joined.value());
    Connection bob = std::move(bob_joined.value());

    auto source = client->create_audio_source({}, 48000, 1, 0);
    async::spawn(co_await asio::this_coro::executor, play_tone(source, stop));
    // Named arguments: GCC 12 copies an aggregate built in braces inside a co_await expression
    // bytewise, so a string in it would point back into this frame.
    LocalTrack track{"microphone", source};
    TrackPublishOptions options{.source = TrackSource::Microphone};
    auto published =
        co_await alice.room->local_participant().publish_track(std::move(track), options);
    EXPECT_TRUE(published.ok()) << (published.ok() ? "" : published.error().text);
    if (!published.ok()) co_return;

    auto subscribed = co_await next_event<TrackSubscribed>(bob.events, 10s);
    EXPECT_TRUE(subscribed.has_value());
    if (!subscribed) co_return;
    EXPECT_EQ(subscribed->participant_identity, "alice");
    EXPECT_EQ(subscribed->publication.name, "microphone");
    auto stream = subscribed->track->open_audio_stream(48000, 1);
    EXPECT_TRUE(stream.ok());
    if (!stream.ok()) co_return;
    // The stream gives silence until media flows: wait for the tone, let the jitter buffer
    // settle for half a second, then measure one second. A second that is off is measured again
    // up to twice: on a loaded machine the sender or the server can stall, and the jitter
    // buffer's made-up audio leaves that second off in pitch and level. A fault is off in all.
    const double sent_rms = 8192 / std::numbers::sqrt2;
    auto on_tone = [&](const ToneMeasure& m) {
      return std::abs(m.frequency_hz - 440.0) <= 3.0 &&
             std::abs(m.rms - sent_rms) <= sent_rms * 0.15;
    };
    ToneMeasure m;
    int since_heard = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::vector<std::int16_t> samples;
      for (int frame = 0; frame < 600 && samples.size() < 48000; ++frame) {
        auto next = co_await async::with_timeout(2s, stream.value().recv());
        if (!next || !next->has_value()) break;
        const auto& data = (*next)->data;
        if (since_heard < 0 &&
            std::any_of(data.begin(), data.end(), [](std::int16_t v) { return v > 1000; })) {
          since_heard = 0;
        }
        if (since_heard >= 0 && ++since_heard > 50)
          samples.insert(samples.end(), data.begin(), data.end());
      }
      m = measure(samples);
      std::printf("tone heard at %.1f Hz, rms %.0f (sent %.0f)\n", m.frequency_hz, m.rms, sent_rms);
      if (on_tone(m)) break;
    }
    EXPECT_NEAR(m.frequency_hz, 440.0, 3.0);
    EXPECT_NEAR(m.rms, sent_rms, sent_rms * 0.15);  // within ~1.4 dB

    published.value()->mute();
    auto muted = co_await next_event<TrackMuted>(bob.events, 10s);
    EXPECT_TRUE(muted && muted->participant_identity == "alice" &&
                muted->publication.name == "microphone");

    auto stats = co_await alice.room->get_stats();
    EXPECT_TRUE(stats.ok());
    bool has_rtt = false;
    if (stats.ok()) {
      for (const auto& entry : stats.value().publisher) {
        if (const auto* pair = std::get_if<CandidatePairStats>(&entry)) {
          has_rtt = has_rtt ||
                    (pair->current_round_trip_time_s && *pair->current_round_trip_time_s < 1.0);
        }
      }
    }
    EXPECT_TRUE(has_rtt);
    stop = true;
    (void)co_await alice.room->close();
    (void)co_await bob.room->close();
  }());
}

INSTANTIATE_TEST_SUITE_P(Primary, RoomAudioOnStandIn, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "SubscriberPrimary" : "PublisherPrimary";
                         });

}  // namespace
}  // namespace morvo::platform::room::livekit
