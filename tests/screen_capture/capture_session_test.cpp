// The share's session on fakes of the machine's screens and of the room client: what a pick
// answers, the 180 s limit, publishing and its error texts, the one "ended" event, stops,
// overtaken picks, and the bound on every room close.

#include "screen_capture/capture_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "async/runtime.h"
#include "async/time.h"
#include "platform/room/fake/fake_room.h"
#include "platform/screen/fake/fake_screen.h"
#include "screen_capture/png_reader.h"
#include "screen_capture/share_room.h"

namespace morvo::screen_capture {
namespace {

namespace room = platform::room;
using platform::screen::CaptureError;
using platform::screen::FakeCaptureResult;
using platform::screen::FakeScreenPlatform;
using platform::screen::solid_bitmap;
using platform::screen::SourceKind;
using namespace std::chrono_literals;

// Stands in for the page's onEvent channel. `probe`, when set, is read as each message is sent:
// what held at the moment the page heard it.
class RecordingChannel final : public bridge::Channel {
 public:
  // The probe runs before the lock is taken, so it may take as long as it likes, or even read this
  // channel, without blocking the other methods on mutex_. Both vectors grow under one lock, so
  // entry i of probed_ belongs to entry i of messages_.
  void send(bridge::Json message) override {
    const int probed = probe ? probe() : 0;
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    probed_.push_back(probed);
  }
  void send_bytes(bridge::Bytes) override {}
  // Returns a copy, so a test can walk through the messages while another thread is still sending.
  std::vector<bridge::Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<int> probed() const {
    std::lock_guard lock(mutex_);
    return probed_;
  }

  // Read without the lock, so it has to be set before the channel is handed to a pick.
  std::function<int()> probe;

 private:
  mutable std::mutex mutex_;
  std::vector<bridge::Json> messages_;
  std::vector<int> probed_;
};

// Arguments of co_awaited calls are named, never temporaries: GCC 12 destroys such temporaries
// twice inside coroutines.

// The fake client, with the publish of each new room failing while `fail` holds an error.
class PublishFailingClient final : public room::RoomClient {
 public:
  PublishFailingClient(room::FakeRoomClient& inner, std::optional<room::RoomError>& fail)
      : inner_(inner), fail_(fail) {}
  async::Task<room::RoomResult<room::Connection>> connect(std::string url, std::string token,
                                                          room::RoomOptions options) override {
    // The publish error can be armed only after the inner connect, because the room it belongs to
    // does not exist earlier. The newest room is then the one just joined. A failed connect adds
    // no room, so back() would name an older one or read an empty list; hence the check of ok()
    // first.
    auto connected = co_await inner_.connect(std::move(url), std::move(token), options);
    if (connected.ok() && fail_) inner_.rooms().back()->fake_local().fail_next_publish(*fail_);
    co_return connected;
  }
  std::shared_ptr<room::AudioSource> create_audio_source(room::AudioSourceOptions o,
                                                         std::uint32_t r, std::uint32_t c,
                                                         std::uint32_t q) override {
    return inner_.create_audio_source(o, r, c, q);
  }
  std::shared_ptr<room::VideoSource> create_video_source(room::VideoResolution r, bool s) override {
    return inner_.create_video_source(r, s);
  }

 private:
  // Both are references to members of the fixture, which must be declared before this client.
  // Because fail_ is read at each connect, a test can set or reset the error between two
  // publishes.
  room::FakeRoomClient& inner_;
  std::optional<room::RoomError>& fail_;
};

// A pick whose answer lands in `out` (a plain coroutine: a capturing lambda's captures would
// die with the lambda before the task ends).
async::Task<void> pick_into(ScreenCaptureState& state, std::optional<Source> source,
                            std::shared_ptr<bridge::Channel> events, std::optional<bool>& out) {
  // `out` stays empty until the pick has answered, so has_value() tells a test that the task is
  // done. The caller's optional must outlive the task.
  out = co_await pick_source(state, std::move(source), std::move(events));
}

Source screen(std::uint64_t id) { return Source{"screen", id, "Screen", std::nullopt, false}; }
Source window(std::uint64_t id) { return Source{"window", id, "Window", std::nullopt, false}; }

struct Colour {
  std::uint8_t r, g, b;
};

// The capture thread runs in real time, while the runtime's tasks run on the test's own thread.
// Hence two ways to wait: block_on for the answer of a call, and eventually() for effects that a
// thread or a spawned task brings about later.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    screens_->set_sources(SourceKind::Screen, {{1, "Main"}, {2, "Second"}, {3, "Blank"}});
    screens_->set_sources(SourceKind::Window, {{50, "Editor"}});
    screens_->set_frames([this](std::uint64_t id, int request) { return frame_for(id, request); });
  }
  // Runs before any destructor: the capture thread calls back into this fixture until its
  // session stops, so stopping it from the destructor raced with the fixture's own teardown.
  void TearDown() override {
    // Sessions still stored stop with the state; rooms still parked in the fake are ended first.
    state_.reset();
    for (const auto& r : rooms_.rooms()) r->disconnect(room::DisconnectReason::ClientInitiated);
    // Runs whatever the disconnects made ready while the members it may use still exist.
    runtime_.run_ready();
  }

  // Screen 1 shows red, screen 2 blue, the window green; `gate` holds back screen 2's pictures.
  virtual FakeCaptureResult frame_for(std::uint64_t id, int request) {
    // An empty result means no picture yet, not an error: the pick goes on waiting and asks again.
    if (id == 2 && !gate_open_.load()) return std::nullopt;
    // A negative limit turns the error off. With 5, requests numbered below 5 still get the red
    // picture and the capture dies afterwards; with 0 even the first request fails, so no picture
    // ever exists.
    if (id == 1 && permanent_error_after_ >= 0 && request >= permanent_error_after_)
      return CaptureError::Permanent;
    if (id == 3) return std::nullopt;
    const Colour c = id == 1 ? Colour{220, 0, 0} : id == 2 ? Colour{0, 0, 220} : Colour{0, 220, 0};
    return solid_bitmap(64, 48, c.r, c.g, c.b);
  }

  // Built at the first use, so a test can still replace clock_ before its first pick or publish; a
  // clock set later would not reach the session.
  ScreenCaptureState& state() {
    if (!state_) {
      state_ = std::make_unique<ScreenCaptureState>(ScreenCaptureServices{
          .screens = screens_,
          .rooms = client_,
          .running_game = {},
          .clock = clock_,
          .timings = {},
      });
    }
    return *state_;
  }

  bool pick(std::optional<Source> source) {
    std::optional<Source> picked = std::move(source);
    return runtime_.block_on(pick_source(state(), std::move(picked), events_));
  }
  // An empty answer means success; otherwise it holds the error text.
  std::optional<std::string> publish(std::uint32_t kbps = 2500) {
    return runtime_.block_on(publish_share(state(), "wss://media.test", "token-1", kbps));
  }
  std::optional<std::string> preview() { return runtime_.block_on(preview_share(state())); }
  void stop() { runtime_.block_on(stop_share(state())); }

  // Polls `done` in real time while running the runtime's ready work.
  template <class F>
  bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      runtime_.run_ready();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
  }

  std::size_t ended_events() const {
    std::size_t n = 0;
    for (const auto& m : events_->messages()) n += m == build_ended_event() ? 1 : 0;
    return n;
  }

  // The ASSERTs leave only this helper, not the calling test. The picture is one flat colour, so
  // the middle pixel, (32, 24) of 64 x 48, can stand for the whole.
  static void expect_colour(const std::optional<std::string>& url, int r, int g, int b) {
    ASSERT_TRUE(url);
    const auto png = test::read_png_data_url(*url);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 64u);
    EXPECT_EQ(png->height, 48u);
    EXPECT_TRUE(test::near_colour(png->at(32, 24), r, g, b, 8))
        << int(png->at(32, 24)[0]) << "," << int(png->at(32, 24)[1]) << ","
        << int(png->at(32, 24)[2]);
  }

  async::TestRuntime runtime_;
  std::shared_ptr<FakeScreenPlatform> screens_ = std::make_shared<FakeScreenPlatform>();
  room::FakeRoomClient rooms_;
  std::optional<room::RoomError> fail_publish_;
  PublishFailingClient client_{rooms_, fail_publish_};
  std::shared_ptr<CaptureClock> clock_ = std::make_shared<SteadyCaptureClock>();
  std::shared_ptr<RecordingChannel> events_ = std::make_shared<RecordingChannel>();
  std::unique_ptr<ScreenCaptureState> state_;
  // Atomic because a test opens the gate while the capture thread is reading it.
  std::atomic<bool> gate_open_{false};
  // A plain int that the capture thread reads, so it is set before the pick that starts the
  // capture.
  int permanent_error_after_ = -1;
};

TEST_F(SessionTest, APickThatCannotStartAnswersFalseAndStoresNothing) {
  struct Case {
    const char* name;
    std::optional<Source> source;
    bool screens_available = true;
  };
  const Case cases[] = {
      {"no source", std::nullopt},
      {"no capturer of the kind", screen(1), false},
      {"id no longer listed", window(51)},
      {"permanent error before any picture", screen(1)},
  };
  for (const auto& c : cases) {
    // Set on every pass, so the case without a capturer does not carry over into the next ones.
    screens_->set_available(SourceKind::Screen, c.screens_available);
    // The case's name switches the error on: renaming it so that it no longer starts with
    // "permanent" would let the pick succeed.
    permanent_error_after_ = std::string_view(c.name).starts_with("permanent") ? 0 : -1;
    EXPECT_FALSE(pick(c.source)) << c.name;
    // The false answer alone would not show that nothing was stored; this text and the missing
    // preview do.
    EXPECT_EQ(publish(), std::string(kNothingPicked)) << c.name;
    EXPECT_FALSE(preview()) << c.name;
  }
  EXPECT_EQ(screens_->live_capturers(), 0);
  EXPECT_EQ(ended_events(), 0u);
}

TEST_F(SessionTest, APickWithoutAPictureGivesUpJustAfter180Seconds) {
  auto manual = std::make_shared<ManualCaptureClock>();
  // Must come before the first call of state(), which hands the clock to the session.
  clock_ = manual;
  const auto start = manual->now();
  EXPECT_FALSE(pick(screen(3)));
  const auto waited = manual->now() - start;
  // The limit itself must be passed, by one 33 ms step at the most. With passes 33 ms apart, 5454
  // of them end at 179.982 s, still within the limit, and the 5455th, at 180.015 s, is the first
  // beyond it.
  EXPECT_GT(waited, 180s);
  EXPECT_LE(waited, 180s + 33ms);
  EXPECT_EQ(screens_->live_capturers(), 0);
}

TEST_F(SessionTest, PublishSendsTheNewestPictureAsAScreenTrack) {
  ASSERT_TRUE(pick(screen(1)));
  expect_colour(preview(), 220, 0, 0);
  EXPECT_EQ(publish(2500), std::nullopt);

  const auto connects = rooms_.connects();
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].url, "wss://media.test");
  EXPECT_EQ(connects[0].token, "token-1");
  EXPECT_FALSE(connects[0].options.auto_subscribe);
  const auto published = rooms_.room(0)->fake_local().published();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].track.name, "screen");
  const auto& options = published[0].options;
  EXPECT_EQ(options.video_codec, room::VideoCodec::H264);
  ASSERT_TRUE(options.video_encoding);
  // The command takes kilobits and the track wants bits: 2500 * 1000.
  EXPECT_EQ(options.video_encoding->max_bitrate_bps, 2'500'000u);
  EXPECT_EQ(options.video_encoding->max_framerate_fps, 30.0);
  EXPECT_FALSE(options.simulcast);
  EXPECT_EQ(options.source, room::TrackSource::ScreenShare);
  EXPECT_EQ(options.stream, "");

  const auto source = rooms_.video_sources().at(0);
  EXPECT_TRUE(source->is_screencast());
  EXPECT_EQ(source->resolution().width, 64u);
  EXPECT_EQ(source->resolution().height, 48u);
  // Several frames are awaited so that the order check below has neighbours to compare.
  ASSERT_TRUE(eventually([&] { return source->frame_count() >= 4; }));
  const auto stamps = source->timestamps_us();
  EXPECT_GE(stamps.front(), 1);
  // Equal neighbours pass is_sorted: the stamps may repeat but must not go back.
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
  EXPECT_LT(stamps.back(), 60'000'000) << "microseconds since the start, not the wall clock";
  EXPECT_EQ(ended_events(), 0u);
}

TEST_F(SessionTest, PublishErrorTextsAndTheSessionAfterThem) {
  EXPECT_EQ(publish(), std::string(kNothingPicked));
  ASSERT_TRUE(pick(screen(1)));

  // The scripted error is used up by one connect: the next publish gets as far as its track.
  rooms_.script_connect({.error = room::RoomError{room::RoomErrorKind::Refused, "invalid token"}});
  EXPECT_EQ(publish(), std::string("invalid token"));
  EXPECT_TRUE(rooms_.rooms().empty());

  // This error stays armed until it is reset, since the client looks at it on each connect.
  fail_publish_ = room::RoomError{room::RoomErrorKind::Internal, "the engine refused the track"};
  EXPECT_EQ(publish(), std::string("the engine refused the track"));
  ASSERT_EQ(rooms_.rooms().size(), 1u);
  EXPECT_TRUE(rooms_.room(0)->closed()) << "the room of a failed publish is closed";

  fail_publish_.reset();
  EXPECT_EQ(publish(), std::nullopt) << "the session is unchanged: a later publish succeeds";
  EXPECT_EQ(ended_events(), 0u);
}

TEST_F(SessionTest, ThePermanentEndOfTheCaptureSendsExactlyOneEnded) {
  // Late enough for a first picture, so the pick answers true and the end comes while the share is
  // running.
  permanent_error_after_ = 5;
  events_->probe = [this] { return screens_->live_capturers(); };
  ASSERT_TRUE(pick(screen(1)));
  ASSERT_TRUE(eventually([&] { return ended_events() == 1; }));
  const auto messages = events_->messages();
  const auto ended = std::find(messages.begin(), messages.end(), build_ended_event());
  // The position found in `messages` is valid in probed() too: both lists only grow, and in step.
  EXPECT_EQ(events_->probed().at(ended - messages.begin()), 0)
      << "the capture is released before the page hears it ended";
  EXPECT_EQ(publish(), std::string(kShareStopped));
  EXPECT_EQ(screens_->live_capturers(), 0);
  expect_colour(preview(), 220, 0, 0);  // a stopped session still previews its last picture
  // Leaves time for a wrongly repeated event to arrive before the second count.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ended_events(), 1u);
}

TEST_F(SessionTest, AShareRoomThatDropsOnItsOwnEndsTheShareWithOneEnded) {
  ASSERT_TRUE(pick(screen(1)));
  ASSERT_EQ(publish(), std::nullopt);
  rooms_.room(0)->disconnect(room::DisconnectReason::ServerShutdown);
  ASSERT_TRUE(eventually([&] { return ended_events() == 1; }));
  ASSERT_TRUE(eventually([&] { return screens_->live_capturers() == 0; }))
      << "the capture thread ends";
  // The pump is not joined on a drop: it sees the stop flag at its next pass, and a pass already
  // under way may still deliver its picture. After that nothing more arrives, where a pump that
  // went on would add a frame every 33 ms.
  const auto& pumped = *rooms_.video_sources().at(0);
  // A running pump would add about four frames in 150 ms (150 / 33). A late frame spoils one
  // comparison only, and eventually() then tries again with a fresh count.
  EXPECT_TRUE(eventually([&] {
    const auto before = pumped.frame_count();
    std::this_thread::sleep_for(150ms);
    return pumped.frame_count() == before;
  })) << "the frame pump ends";
  // The dropped share stays stored as a stopped session, hence this text rather than
  // kNothingPicked, and hence the preview that still works below.
  EXPECT_EQ(publish(), std::string(kShareStopped));
  expect_colour(preview(), 220, 0, 0);
  stop();
  EXPECT_EQ(ended_events(), 1u);
}

TEST_F(SessionTest, StopClosesTheRoomEndsTheThreadsAndSendsNothing) {
  ASSERT_TRUE(pick(screen(1)));
  ASSERT_EQ(publish(), std::nullopt);
  stop();
  EXPECT_TRUE(rooms_.room(0)->closed());
  EXPECT_EQ(screens_->live_capturers(), 0);
  // Gives an event queued by mistake the chance to be delivered before the count.
  runtime_.run_ready();
  EXPECT_EQ(ended_events(), 0u);
  // A stop asked for by the user removes the session altogether, so publish and preview behave as
  // if nothing had been picked.
  EXPECT_EQ(publish(), std::string(kNothingPicked));
  EXPECT_FALSE(preview());
  stop();  // a stop without a session is fine
}

TEST_F(SessionTest, ASecondPublishClosesTheEarlierRoom) {
  ASSERT_TRUE(pick(screen(1)));
  ASSERT_EQ(publish(), std::nullopt);
  ASSERT_EQ(publish(), std::nullopt);
  EXPECT_TRUE(rooms_.room(0)->closed());
  EXPECT_FALSE(rooms_.room(1)->closed());
  runtime_.run_ready();
  EXPECT_EQ(ended_events(), 0u) << "closing the earlier room is no drop";
  // Counted as soon as the second publish has answered. The earlier pump must be finished by then,
  // because a single further frame while the new source collects its own would break the equality
  // below.
  const auto first_frames = rooms_.video_sources().at(0)->frame_count();
  ASSERT_TRUE(eventually([&] { return rooms_.video_sources().at(1)->frame_count() > 2; }));
  EXPECT_EQ(rooms_.video_sources().at(0)->frame_count(), first_frames) << "the earlier pump ended";
}

TEST_F(SessionTest, APickWhileSharingClosesThePublishedRoomFirst) {
  ASSERT_TRUE(pick(screen(1)));
  ASSERT_EQ(publish(), std::nullopt);
  ASSERT_TRUE(pick(window(50)));
  EXPECT_TRUE(rooms_.room(0)->closed());
  expect_colour(preview(), 0, 220, 0);
  // Checked without waiting: the replaced capture must already be released when the new pick
  // answers.
  EXPECT_EQ(screens_->live_capturers(), 1);
  EXPECT_EQ(ended_events(), 0u);
}

TEST_F(SessionTest, AnOvertakenPickStopsItsOwnCaptureAndLeavesTheNewerShareAlone) {
  std::optional<bool> slow;
  runtime_.spawn(pick_into(state(), screen(2), events_, slow));
  runtime_.run_ready();
  // A live capturer shows that the slow pick has got past its start and is held up only by the
  // closed gate, so the next pick really overtakes it.
  ASSERT_TRUE(eventually([&] { return screens_->live_capturers() == 1; }));  // the slow pick waits
  ASSERT_TRUE(pick(screen(1)));                                              // the newer pick wins
  ASSERT_EQ(publish(), std::nullopt);
  gate_open_ = true;  // the slow pick's first picture arrives now
  ASSERT_TRUE(eventually([&] { return slow.has_value(); }));
  EXPECT_FALSE(*slow);
  // Two captures were live, so a count of one means a capture has ended; the red preview below
  // shows that the newer share is the one kept.
  ASSERT_TRUE(eventually([&] { return screens_->live_capturers() == 1; }))
      << "the slow capture ended";
  expect_colour(preview(), 220, 0, 0);
  EXPECT_FALSE(rooms_.room(0)->closed()) << "the live share is untouched";
  EXPECT_EQ(ended_events(), 0u);
}

TEST_F(SessionTest, AStopWhileAPickWaitsMakesThatPickAnswerFalse) {
  std::optional<bool> slow;
  runtime_.spawn(pick_into(state(), screen(2), events_, slow));
  ASSERT_TRUE(eventually([&] { return screens_->live_capturers() == 1; }));
  // The waiting pick has not answered yet, so the stop has to reach a pick still in progress, not
  // just a finished session.
  stop();
  // Opened only after the stop, so the pick gets a picture it could have accepted: the false
  // answer comes from the stop, not from a missing picture.
  gate_open_ = true;
  ASSERT_TRUE(eventually([&] { return slow.has_value(); }));
  EXPECT_FALSE(*slow);
  EXPECT_FALSE(preview());
  ASSERT_TRUE(eventually([&] { return screens_->live_capturers() == 0; }));
}

TEST_F(SessionTest, EveryRoomCloseOnTheSharePathsIsBoundedBy1500Ms) {
  struct Case {
    const char* name;
    std::function<void()> action;
  };
  // A close that runs out of time is no error for the caller: the pick and the second publish must
  // still succeed.
  const Case cases[] = {
      {"stop", [this] { stop(); }},
      {"pick", [this] { EXPECT_TRUE(pick(screen(1))); }},
      {"second publish", [this] { EXPECT_EQ(publish(), std::nullopt); }},
  };
  for (const auto& c : cases) {
    // Ends what the previous case left behind; the closes still parked in the fake are then let
    // go, so that each case starts afresh.
    if (state_) stop();
    for (const auto& r : rooms_.rooms()) r->release_closes();
    ASSERT_TRUE(pick(screen(1))) << c.name;
    ASSERT_EQ(publish(), std::nullopt) << c.name;
    // Set only once the share is up, and on the newest room, so the single close that hangs is the
    // one the action causes.
    rooms_.rooms().back()->set_close_behavior(room::FakeRoom::CloseBehavior::Never);
    const auto start = runtime_.now();
    c.action();
    // Measured on the runtime's clock rather than in real time, so exact equality can be asked
    // for: giving up early fails just as waiting too long does, and so would two bounded closes in
    // a row, at 3000 ms.
    EXPECT_EQ(runtime_.now() - start, std::chrono::milliseconds(1500)) << c.name;
  }
  for (const auto& r : rooms_.rooms()) r->release_closes();
}

}  // namespace
}  // namespace morvo::screen_capture
