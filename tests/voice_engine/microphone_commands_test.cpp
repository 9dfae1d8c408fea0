// voice_set_mic and voice_play_sound on the call harness (fake room client standing in for the
// media server, virtual time), with a recording microphone-thread starter standing in for the
// capture thread: the start handshake with its budget and error texts, publication and mute of
// the "microphone" track, frames reaching the room's source, and soundboard clips as raw 16-bit
// bodies with their pump.

#include "voice_engine/microphone_commands.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "async/channel.h"

#include "voice_fixture.h"

namespace morvo::voice_engine::testing {
namespace {

using native_mic::MicStart;
using native_mic::MicThreadArgs;

// Keeps the arguments of every microphone thread the command starts.
struct StarterLog {
  std::mutex mutex;
  std::vector<std::shared_ptr<MicThreadArgs>> started;
  std::function<void(MicThreadArgs&)> on_start;  // e.g. reply at once
  MicThreadStarter starter() {
    return [this](platform::audio::AudioHost&, MicThreadArgs args) {
      auto kept = std::make_shared<MicThreadArgs>(std::move(args));
      if (on_start) on_start(*kept);
      std::lock_guard lock(mutex);
      started.push_back(kept);
      return CallThread();
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return started.size();
  }
};

class MicrophoneCommandsTest : public VoiceFixture {
 protected:
  void join() {
    auto joined = connect();
    run_until([&] { return joined.answered(); });
    ASSERT_TRUE(joined.answer().ok);
  }

  // Runs voice_set_mic to its end; the start wait is real time on the blocking pool.
  std::optional<std::string> set_mic(bool enabled, std::chrono::milliseconds wait = 2000ms) {
    std::optional<std::optional<std::string>> result;
    runtime.spawn([](MicrophoneCommandsTest& t, bool on, std::chrono::milliseconds w,
                     std::optional<std::optional<std::string>>& out) -> async::Task<void> {
      out = co_await voice_set_mic(*t.engine, on, t.starts.starter(), w);
    }(*this, enabled, wait, result));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!result && std::chrono::steady_clock::now() < deadline) {
      runtime.advance(10ms);
      runtime.run_ready();
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(result.has_value());
    return result ? *result : std::optional<std::string>("<no answer>");
  }

  std::vector<platform::room::FakePublishedTrack> published() {
    return rooms.room(0)->fake_local().published();
  }
  std::size_t state_events() { return channels->get(1)->of_type("state").size(); }

  StarterLog starts;
};

TEST_F(MicrophoneCommandsTest, DisablingBeforeAnyStartChangesNothingButSendsState) {
  join();
  const auto before = state_events();
  EXPECT_EQ(set_mic(false), std::nullopt);
  EXPECT_EQ(starts.count(), 0u);
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(state_events(), before + 1);
}

TEST_F(MicrophoneCommandsTest, WithoutACallNothingHappens) {
  EXPECT_EQ(set_mic(true), std::nullopt);
  EXPECT_EQ(starts.count(), 0u);
}

TEST_F(MicrophoneCommandsTest, FirstEnablePublishesTheMicrophoneLaterCallsOnlyMuteAndUnmute) {
  join();
  starts.on_start = [](MicThreadArgs& args) { args.start_reply.send(MicStart{"Desk Mic", 48000}); };
  EXPECT_EQ(set_mic(true), std::nullopt);
  ASSERT_EQ(published().size(), 1u);
  const auto track = published()[0];
  EXPECT_EQ(track.track.name, "microphone");
  EXPECT_EQ(track.options.source, platform::room::TrackSource::Microphone);
  EXPECT_TRUE(track.options.dtx && track.options.red && track.options.simulcast);
  auto source = rooms.audio_sources().at(0);
  EXPECT_EQ(source->queue_size_ms(), 0u);
  EXPECT_FALSE(source->options().echo_cancellation || source->options().noise_suppression ||
               source->options().auto_gain_control);

  EXPECT_EQ(set_mic(false), std::nullopt);
  EXPECT_EQ(set_mic(true), std::nullopt);
  EXPECT_EQ(starts.count(), 1u);  // never a second thread
  EXPECT_EQ(published().size(), 1u);
  EXPECT_EQ(track.publication->mute_calls(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(starts.started[0]->muted->load());

  // Frames the thread pushes reach the room's source through the sender task, 480 samples each.
  native_mic::GainFrame frame;
  frame.samples.fill(1234);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(starts.started[0]->frames.push(frame));
  run_until([&] { return source->frame_count() > 0 && source->frames().back()[0] == 1234; }, 200ms);
  EXPECT_EQ(source->frames().back().size(), 480u);
}

TEST_F(MicrophoneCommandsTest, StartFailuresReplyTheirTextAndLeaveTheCellEmpty) {
  struct Case {
    const char* what;
    std::function<void(MicThreadArgs&)> on_start;
    bool fail_publish;
    std::string expected;
  };
  const Case cases[] = {
      {"device error",
       [](MicThreadArgs& a) { a.start_reply.send(std::string("no microphone found")); }, false,
       "no microphone found"},
      {"no reply in time", [](MicThreadArgs&) {}, false, "the microphone did not start"},
      {"thread gone without replying",
       [](MicThreadArgs& a) { native_mic::StartReplySender dropped = std::move(a.start_reply); },
       false, "the microphone did not start"},
      {"thread cannot be made",
       [](MicThreadArgs&) { throw std::runtime_error("Resource temporarily unavailable"); }, false,
       "Resource temporarily unavailable"},
      {"publish refused",
       [](MicThreadArgs& a) {
         a.start_reply.send(MicStart{"Desk Mic", 48000});
       },
       true, "track publication refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    join();
    starts.on_start = c.on_start;
    if (c.fail_publish) {
      rooms.room(rooms.rooms().size() - 1)
          ->fake_local()
          .fail_next_publish({platform::room::RoomErrorKind::Refused, "track publication refused"});
    }
    const std::size_t started_before = starts.count();
    EXPECT_EQ(set_mic(true, 200ms), c.expected);
    auto s = session();
    EXPECT_FALSE(runtime.block_on([](SharedVoiceSession held) -> async::Task<bool> {
      auto cell = co_await held->mic.lock();
      co_return cell->has_value();
    }(s)));
    if (starts.count() > started_before) {
      // Whatever was started is cut off: it ends at its next frame.
      EXPECT_TRUE(starts.started.back()->frame_receiver_gone());
    }
    runtime.block_on(voice_disconnect(*engine));
  }
}

class SoundboardTest : public MicrophoneCommandsTest {
 protected:
  Pending play(bridge::Bytes body) {
    Pending pending;
    EXPECT_TRUE(dispatcher.dispatch_command(
        bridge::testing::make_bytes_request("voice_play_sound", std::move(body), *pending.log)));
    run_until([&] { return pending.answered(); }, 1s);
    return pending;
  }
  static bridge::Bytes clip(std::size_t samples, std::int16_t value = 1000) {
    bridge::Bytes body;
    for (std::size_t i = 0; i < samples; ++i) {
      body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) & 0xff));
      body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
    }
    return body;
  }
  std::shared_ptr<platform::room::FakeAudioSource> sound_source() {
    return rooms.audio_sources().at(0);
  }
  // Every sample the soundboard track was sent, frame after frame.
  std::vector<std::int16_t> sent_samples() {
    std::vector<std::int16_t> all;
    for (const auto& frame : sound_source()->frames())
      all.insert(all.end(), frame.begin(), frame.end());
    return all;
  }

  // A clip whose body is still on its way, as the shell hands it over on its announcement: the
  // command runs at once, and the test sends the pieces (or lets go of them, cutting it short).
  struct Streamed {
    Pending pending;
    std::optional<async::Sender<bridge::Bytes>> pieces;
  };
  Streamed stream(std::size_t length) {
    auto [sender, receiver] = async::unbounded_channel<bridge::Bytes>();
    Streamed streamed;
    bridge::Request request;
    request.name = "voice_play_sound";
    request.body = bridge::BodyStream{length, std::move(receiver)};
    request.reply = streamed.pending.log->make_reply();
    EXPECT_TRUE(dispatcher.dispatch_command(std::move(request)));
    streamed.pieces.emplace(std::move(sender));
    runtime.run_ready();
    return streamed;
  }
  static bridge::Bytes slice(const bridge::Bytes& body, std::size_t from, std::size_t to) {
    return bridge::Bytes(body.begin() + std::ptrdiff_t(from), body.begin() + std::ptrdiff_t(to));
  }
};

// The clip plays from its first piece on, while the rest is still on its way, and is answered
// after its last; a clip sent meanwhile is answered at once but plays only after it. A piece that
// ends in the middle of a sample does not shift the samples after it.
TEST_F(SoundboardTest, AClipPlaysFromItsFirstPieceAndTheNextWaitsBehindIt) {
  join();
  const bridge::Bytes body = clip(1920, 1000);  // four frames
  auto first = stream(body.size());
  first.pieces->send(slice(body, 0, 1441));  // a frame and a half, and half a sample
  runtime.advance(30ms);
  ASSERT_FALSE(sent_samples().empty()) << "nothing played before the body was whole";
  EXPECT_EQ(sent_samples()[0], 1000);
  EXPECT_FALSE(first.pending.answered());

  auto second = play(clip(480, 2000));
  EXPECT_TRUE(second.answer().ok);
  runtime.advance(30ms);
  first.pieces->send(slice(body, 1441, 2000));
  runtime.advance(30ms);
  first.pieces->send(slice(body, 2000, body.size()));
  runtime.run_ready();
  EXPECT_TRUE(first.pending.answer().ok);

  runtime.advance(300ms);
  const auto samples = sent_samples();
  const auto first_of = [&](std::int16_t v) {
    return std::find(samples.begin(), samples.end(), v);
  };
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 1000), 1920);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 2000), 480);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 0) + 1920 + 480,
            std::ptrdiff_t(samples.size()))
      << "a sample came out mangled";
  EXPECT_LE(std::find(samples.rbegin(), samples.rend(), 1000).base() - samples.begin(),
            first_of(2000) - samples.begin())
      << "the two clips interleaved";
}

// A body cut short (the page reloaded, or a piece came wrong) ends its clip at what came: the clip
// behind it follows at once, and the call is answered once, with the bad-body text.
TEST_F(SoundboardTest, AClipCutShortEndsAtWhatCameAndIsAnsweredOnce) {
  join();
  const bridge::Bytes body = clip(4800, 1000);
  auto cut = stream(body.size());
  cut.pieces->send(slice(body, 0, 960));
  auto next = play(clip(480, 2000));
  EXPECT_TRUE(next.answer().ok);
  runtime.advance(50ms);
  cut.pieces.reset();
  run_until([&] { return cut.pending.answered(); }, 1s);
  EXPECT_EQ(cut.pending.answer().value, std::string(bridge::kBodyNotAsAnnounced));
  runtime.advance(100ms);
  const auto samples = sent_samples();
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 1000), 480);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 2000), 480) << "the next clip waits on";
  EXPECT_EQ(cut.pending.log->answers().size(), 1u);
}

// A clip that will not play is answered as soon as its length is known, before its first piece,
// and its command lets go of the body: the page stops sending the rest.
TEST_F(SoundboardTest, AClipThatWillNotPlayIsAnsweredBeforeItsBodyComes) {
  struct Case {
    const char* what;
    std::function<void()> before;
    bridge::ReplyValue reply;
  };
  const Case cases[] = {
      {"no call", [] {}, bridge::ReplyValue::success()},
      {"three minutes wait",
       [&] {
         join();
         const bridge::Bytes minute = clip(kMaxClipSamples, 600);
         for (int i = 0; i < 3; ++i) ASSERT_TRUE(play(minute).answer().ok) << i;
       },
       bridge::ReplyValue::failure(std::string(kSoundboardFull))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    auto refused = stream(2 * 48000);
    runtime.run_ready();
    ASSERT_TRUE(refused.pending.answered());
    EXPECT_EQ(refused.pending.answer().value, c.reply.value);
    EXPECT_TRUE(refused.pieces->is_closed()) << "the page would send the clip for nothing";
  }
}

TEST_F(SoundboardTest, BodiesThatAreNotAClipAreRefusedWithClearTexts) {
  join();
  auto json = send("voice_play_sound", R"({"clip":[1,2,3]})");
  run_until([&] { return json.answered(); }, 1s);
  EXPECT_EQ(json.answer().value, "expected the clip as raw samples");
  auto huge = play(bridge::Bytes(2 * kMaxClipSamples + 2, 0));
  EXPECT_EQ(huge.answer().value, "the clip is too long");
  EXPECT_TRUE(published().empty());
}

// The page announces a clip's length before its bytes travel: the announcement is refused
// exactly where the whole clip would be, with the same text, so a refused clip costs nothing.
TEST_F(SoundboardTest, AClipIsRefusedOnItsAnnouncedLengthWhereItsBytesWouldBe) {
  join();
  struct Case {
    std::size_t bytes;
    bool refused;
  };
  for (const Case c : {Case{2 * kMaxClipSamples, false}, Case{2 * kMaxClipSamples + 1, false},
                       Case{2 * kMaxClipSamples + 2, true}, Case{SIZE_MAX, true}}) {
    SCOPED_TRACE(c.bytes);
    const auto announced = dispatcher.check_body("voice_play_sound", c.bytes);
    ASSERT_EQ(announced.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(*announced, "the clip is too long");
    } else if (c.bytes % 2 == 1) {
      EXPECT_TRUE(play(clip(kMaxClipSamples)).answer().ok);  // the longest clip, whole
    }
  }
  auto whole = play(bridge::Bytes(2 * kMaxClipSamples + 2, 0));
  EXPECT_EQ(whole.answer().value, "the clip is too long");
  EXPECT_EQ(dispatcher.check_body("voice_play_sounds", 1), "Command voice_play_sounds not found");
}

TEST_F(SoundboardTest, AnEmptyClipStillPublishesTheTrackAndStartsThePump) {
  join();
  auto reply = play({});
  EXPECT_TRUE(reply.answer().ok);
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].track.name, "soundboard");
  EXPECT_EQ(published()[0].options.source, platform::room::TrackSource::Unknown);
  runtime.advance(200ms);
  EXPECT_EQ(sound_source()->frame_count(), 0u);  // nothing queued: nothing sent
}

TEST_F(SoundboardTest, ClipsPlayInFramesThenTwentySilentFramesThenNothing) {
  join();
  bridge::Bytes odd = clip(480);
  odd.push_back(0x7f);  // 961 bytes: the last byte is ignored
  ASSERT_TRUE(play(odd).answer().ok);
  ASSERT_TRUE(play(clip(1000, 2000)).answer().ok);  // right behind, without a gap
  runtime.advance(1s);
  const auto frames = sound_source()->frames();
  ASSERT_EQ(frames.size(), 1u + 3u + 20u);
  EXPECT_EQ(frames[0][479], 1000);
  EXPECT_EQ(frames[1][0], 2000);
  EXPECT_EQ(frames[3][39], 2000);  // 1000 = 480 + 480 + 40
  EXPECT_EQ(frames[3][40], 0);
  for (std::size_t i = 4; i < frames.size(); ++i) ASSERT_EQ(frames[i][0], 0);
}

TEST_F(SoundboardTest, AClipForAPumpThatHasEndedIsAnErrorNotAQueue) {
  join();
  ASSERT_TRUE(play(clip(10)).answer().ok);
  sound_source()->refuse();
  runtime.advance(50ms);
  auto late = play(clip(10));
  EXPECT_EQ(late.answer().value, "the soundboard can no longer play");
}

// A push holds the call's soundboard cell from start to end (publishing, decoding, handing the
// clip over). The pump needs nothing of it, so a minute-long clip being pushed never stalls what
// is already playing: here the cell is held as such a push holds it, with a full-length clip
// waiting behind it.
TEST_F(SoundboardTest, ThePumpPlaysOnWhileAPushHoldsTheSoundboard) {
  join();
  ASSERT_TRUE(play(clip(4800, 700)).answer().ok);  // ten frames
  using Cell = async::AsyncLocked<std::optional<SharedSoundboardQueue>>;
  std::optional<Cell::Access> held;
  runtime.block_on([](SharedVoiceSession s, std::optional<Cell::Access>& out) -> async::Task<void> {
    out.emplace(co_await s->soundboard.lock());
  }(session(), held));
  Pending big;
  EXPECT_TRUE(dispatcher.dispatch_command(bridge::testing::make_bytes_request(
      "voice_play_sound", clip(kMaxClipSamples, 900), *big.log)));
  runtime.advance(150ms);
  EXPECT_FALSE(big.answered());
  const auto frames = sound_source()->frames();
  ASSERT_GE(frames.size(), 10u) << "the pump stalled behind the push";
  EXPECT_EQ(frames[9][479], 700);

  held.reset();
  run_until([&] { return big.answered(); }, 1s);
  EXPECT_TRUE(big.answer().ok);
  runtime.advance(100ms);
  EXPECT_EQ(sound_source()->frames().back()[0], 900) << "the long clip plays once handed over";
}

// A page sending clips faster than they play is stopped at a few minutes of waiting sound with
// a clear error; as the queue plays, clips are accepted again.
TEST_F(SoundboardTest, ClipsBeyondThreeMinutesOfWaitingSoundAreRefused) {
  join();
  const bridge::Bytes minute = clip(kMaxClipSamples, 600);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(play(minute).answer().ok) << i;
  // A second's clip: far more than can have played while the replies were awaited.
  const bridge::Bytes second = clip(48000, 700);
  EXPECT_EQ(play(second).answer().value, std::string(kSoundboardFull));
  runtime.advance(2s);
  EXPECT_TRUE(play(second).answer().ok);
}

TEST_F(SoundboardTest, AFailedPublishIsRetriedByTheNextClip) {
  join();
  rooms.room(0)->fake_local().fail_next_publish(
      {platform::room::RoomErrorKind::Refused, "no permission"});
  EXPECT_EQ(play(clip(10)).answer().value, "no permission");
  EXPECT_TRUE(play(clip(10)).answer().ok);
  EXPECT_EQ(published().size(), 1u);
}

}  // namespace
}  // namespace morvo::voice_engine::testing
