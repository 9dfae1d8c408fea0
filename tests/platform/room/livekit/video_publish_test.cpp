// Video from our client: a screen track fed with I420 pictures is published through the media
// server stand-in and decoded at its size by LiveKit's own Node SDK in another process. Frames
// whose planes do not match their size are refused before they reach the engine.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "async/runtime.h"
#include "async/time.h"
#include "livekit/standin.h"
#include "platform/room/livekit/livekit_room.h"
#include "platform/room/livekit/webrtc/video_bridge.h"

namespace morvo::platform::room::livekit {
namespace {

using namespace std::chrono_literals;

// A picture that changes every frame (a moving gradient), so the encoder sends real content.
I420Frame moving_picture(std::uint32_t width, std::uint32_t height, std::uint32_t n) {
  I420Frame frame = I420Frame::allocate(width, height);
  // The luma sum is cut to eight bits, so the gradient wraps instead of saturating: with n = 0,
  // the last pixel of a 320x240 picture is 319 + 239 = 558, stored as 46. A step of n shifts the
  // whole pattern by one level, so every luma byte differs between neighbouring frames.
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x)
      frame.data_y[y * frame.stride_y + x] = static_cast<std::uint8_t>(x + y + n);
  }
  // U climbs from 128 to 191 and then starts again, while V stays put; the colour drifts along
  // with the brightness.
  std::fill(frame.data_u.begin(), frame.data_u.end(), static_cast<std::uint8_t>(128 + n % 64));
  std::fill(frame.data_v.begin(), frame.data_v.end(), std::uint8_t{96});
  return frame;
}

// The source is taken by value, so the coroutine frame keeps its own share of it once the block
// that spawned the loop has returned.
async::Task<void> show_pictures(std::shared_ptr<VideoSource> source, const bool& stop) {
  const auto [width, height] = source->resolution();
  // One picture every 66 ms is about 15 a second, so the ten frames the test asks for take well
  // under a second of capture.
  async::Interval ticks(co_await async::current_time(), 66ms);
  for (std::uint32_t n = 0; !stop; ++n) {
    source->capture_frame(moving_picture(width, height, n), VideoRotation::R0, 0);
    (void)co_await ticks.tick();
  }
}

// The watcher's report, once it has written it (among the SDK's own log lines).
nlohmann::json read_report(const std::string& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each pass opens the file again and reads it from the top, so a line that was only half written
  // on one pass is read whole on a later one.
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      // With exceptions switched off, a line that is not JSON gives a discarded value, for which
      // is_object() is false. Log lines and unfinished lines are therefore skipped rather than
      // ending the test.
      const auto entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_object() && entry.contains("report")) return entry["report"];
    }
    std::this_thread::sleep_for(100ms);
  }
  // Running out of time still yields an object, so the caller's check for "error" fails with a
  // readable cause and its other lookups fall back to their defaults.
  return nlohmann::json::object({{"error", "the watcher wrote nothing"}});
}

TEST(VideoOnStandIn, ScreenPicturesAreDecodedByTheOfficialClientAtTheirSize) {
  test::StandIn server;
  ASSERT_TRUE(server.running());
  // The process id keeps test processes running at the same time from sharing a report file.
  const std::string report_path =
      std::string(::testing::TempDir()) + "watch-video-" + std::to_string(::getpid());
  test::ChildProcess watcher(
      {"node", std::string(MORVO_SOURCE_DIR) + "/tests/platform/room/livekit/watch_video.mjs",
       server.url(), server.token("watcher", "video"), "10", "30000"},
      report_path);
  async::Runtime runtime({.worker_threads = 2});
  auto client = create_room_client();
  bool stop = false;
  auto source = client->create_video_source({320, 240}, true);
  // Declared outside the coroutine so that the connection, and the track published on it, outlives
  // the first block_on and stays up while the watcher's report is awaited.
  std::optional<Connection> sharer;
  runtime.block_on([&]() -> async::Task<void> {
    auto joined = co_await client->connect(server.url(), server.token("sharer", "video"), {});
    EXPECT_TRUE(joined.ok()) << (joined.ok() ? "" : joined.error().text);
    // ASSERT macros contain a plain return, which a coroutine does not allow, so a failure is
    // recorded with EXPECT and the block is left by hand.
    if (!joined.ok()) co_return;
    sharer.emplace(std::move(joined.value()));
    // The loop is spawned as a task of its own: awaiting it here would block until stop is set,
    // and publishing would never be reached.
    async::spawn(co_await asio::this_coro::executor, show_pictures(source, stop));
    LocalTrack track{"screen", source};
    TrackPublishOptions options{.source = TrackSource::ScreenShare};
    auto published =
        co_await sharer->room->local_participant().publish_track(std::move(track), options);
    EXPECT_TRUE(published.ok()) << (published.ok() ? "" : published.error().text);
    if (published.ok()) {
      EXPECT_EQ(published.value()->kind(), TrackKind::Video);
    }
  }());

  const auto report = read_report(report_path, 40s);
  std::printf("watcher: %s\n", report.dump().c_str());
  EXPECT_FALSE(report.contains("error"));
  // Every default is a value the check rejects, so a field missing from the report shows up as a
  // failed comparison.
  EXPECT_EQ(report.value("identity", ""), "sharer");
  EXPECT_EQ(report.value("name", ""), "screen");
  EXPECT_EQ(report.value("source", -1), 3);  // the protocol's SCREEN_SHARE
  EXPECT_EQ(report.value("width", 0), 320);
  EXPECT_EQ(report.value("height", 0), 240);
  EXPECT_GE(report.value("frames", 0), 10);

  stop = true;
  runtime.block_on([&]() -> async::Task<void> {
    // The optional is empty when connecting failed, and then there is no room to close.
    if (sharer) (void)co_await sharer->room->close();
  }());
  std::remove(report_path.c_str());
}

TEST(I420FrameIsWhole, RefusesPlanesShorterThanTheirSizeSays) {
  struct Case {
    const char* name;
    void (*spoil)(I420Frame&);
    bool whole;
  };
  // The starting frame is 4x4, so its chroma planes are 2x2: a U stride of 1 or a Y stride of 3
  // cannot hold one row. A 5x3 frame needs 3x2 chroma, which is the rounding the second case
  // covers.
  const Case cases[] = {
      {"tight planes", [](I420Frame&) {}, true},
      {"odd size rounds chroma up", [](I420Frame& f) { f = I420Frame::allocate(5, 3); }, true},
      {"no pixels", [](I420Frame& f) { f = I420Frame{}; }, false},
      {"luma plane one byte short", [](I420Frame& f) { f.data_y.pop_back(); }, false},
      {"chroma stride below half the width", [](I420Frame& f) { f.stride_u = 1; }, false},
      {"v plane missing", [](I420Frame& f) { f.data_v.clear(); }, false},
      {"luma stride below the width", [](I420Frame& f) { f.stride_y = 3; }, false},
  };
  for (const auto& c : cases) {
    // Each case spoils a fresh frame, so one case's damage cannot carry over into the next.
    I420Frame frame = I420Frame::allocate(4, 4);
    c.spoil(frame);
    EXPECT_EQ(i420_frame_is_whole(frame), c.whole) << c.name;
  }
}

}  // namespace
}  // namespace morvo::platform::room::livekit
