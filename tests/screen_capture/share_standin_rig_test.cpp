// A shared screen end to end: pick and publish through our room client into the media server
// stand-in, where LiveKit's own Node SDK decodes the "screen" track at the stored size with the
// colours of the screen, and the frame rate it sees is printed; a stop ends the track for that
// watcher.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "async/runtime.h"
#include "livekit/standin.h"
#include "platform/room/room.h"
#include "platform/screen/coloured_windows.h"
#include "rig/rig_env.h"
#include "screen_capture/capture_session.h"
#include "screen_capture/png_reader.h"
#include "screen_capture/share_room.h"

namespace morvo::screen_capture {
namespace {

using namespace std::chrono_literals;

// The first line of the watcher's output that has `key`, within `limit`.
nlohmann::json read_line_with(const std::string& path, const char* key,
                              std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      const auto json = nlohmann::json::parse(line, nullptr, false);
      if (json.is_object() && json.contains(key)) return json[key];
    }
    std::this_thread::sleep_for(100ms);
  }
  return nlohmann::json::object({{"error", std::string("the watcher wrote no ") + key}});
}

// All the watcher wrote.
std::string watcher_output(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rig's first screen, picked in a capture state of our room client.
struct PickedScreen {
  PickedScreen() {
    auto screens = platform::screen::create_screen_platform();
    auto list = screens->create_capturer(platform::screen::SourceKind::Screen)->sources();
    if (list.empty()) return;
    state = std::make_unique<ScreenCaptureState>(ScreenCaptureServices{
        .screens = std::move(screens),
        .rooms = *rooms,
        .running_game = {},
        .clock = std::make_shared<SteadyCaptureClock>(),
        .timings = {},
    });
    const Source screen{"screen", list[0].id, "Ekran 1", std::nullopt, false};
    picked = runtime.block_on(pick_source(*state, screen, nullptr));
  }

  async::Runtime runtime{{.worker_threads = 2}};
  std::unique_ptr<platform::room::RoomClient> rooms = platform::room::create_room_client();
  std::unique_ptr<ScreenCaptureState> state;
  bool picked = false;
};

TEST(ShareOnStandIn, TheOfficialClientDecodesTheSharedScreenAtItsStoredSizeAndColours) {
  MORVO_RIG_OR_SKIP();
  // Pictures the watcher must decode: a stream that keeps coming, not one key frame.
  constexpr int kFrames = 10;
  // A window that fills the rig's 1280 x 800 screen.
  test::ColouredWindows helper({"full:20c040:Shared colour"});
  ASSERT_EQ(helper.ids().size(), 1u);
  test::StandIn server;
  ASSERT_TRUE(server.running());

  PickedScreen picked;
  ASSERT_TRUE(picked.picked);
  auto& runtime = picked.runtime;
  auto& state = *picked.state;

  const auto preview = runtime.block_on(preview_share(state));
  ASSERT_TRUE(preview);
  const auto png = test::read_png_data_url(*preview);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 320u);
  EXPECT_EQ(png->height, 200u);
  // Away from the centre, where the pointer is drawn in.
  EXPECT_TRUE(test::near_colour(png->at(80, 50), 0x20, 0xc0, 0x40, 8));

  const std::string out =
      std::string(::testing::TempDir()) + "watch-share-" + std::to_string(::getpid());
  test::ChildProcess watcher(
      {"node", std::string(MORVO_SOURCE_DIR) + "/tests/screen_capture/watch_share.mjs",
       server.url(), server.token("watcher", "share"), "3", "40000", std::to_string(kFrames)},
      out);
  EXPECT_EQ(
      runtime.block_on(publish_share(state, server.url(), server.token("sharer", "share"), 2500)),
      std::nullopt);

  const auto report = read_line_with(out, "report", 45s);
  std::printf("watcher: %s\n", report.dump().c_str());
  // Its progress lines: how long the join, the first picture and the report took, and its CPU.
  std::printf("%s", watcher_output(out).c_str());
  ASSERT_FALSE(report.contains("error"));
  EXPECT_EQ(report.value("identity", ""), "sharer");
  EXPECT_EQ(report.value("name", ""), "screen");
  EXPECT_EQ(report.value("source", -1), 3);   // the protocol's SCREEN_SHARE
  EXPECT_EQ(report.value("width", 0), 1152);  // 1280 x 800 stored within 1280 x 720
  EXPECT_EQ(report.value("height", 0), 720);
  // The rate is a figure, printed above, not asserted: on a loaded machine the encoder and the
  // SDK fall behind (measured alone on the rig: 29-30 frames a second; on two cores beside two
  // busy processes 2.5-4.5), so the watcher decodes until it has the frames, within its limit.
  EXPECT_GE(report.value("frames", 0), kFrames);
  const auto colour = report.value("colour", std::vector<int>{});
  ASSERT_EQ(colour.size(), 3u);
  const std::array<std::uint8_t, 3> rgb{static_cast<std::uint8_t>(colour[0]),
                                        static_cast<std::uint8_t>(colour[1]),
                                        static_cast<std::uint8_t>(colour[2])};
  EXPECT_TRUE(test::near_colour(rgb.data(), 0x20, 0xc0, 0x40, 16));

  runtime.block_on(stop_share(state));
  const auto ended = read_line_with(out, "ended", 20s);
  std::printf("watcher: %s\n", ended.dump().c_str());
  EXPECT_FALSE(ended.contains("error")) << watcher_output(out);
  watcher.stop(SIGTERM);
  std::remove(out.c_str());
}

// The codec of the published "screen" track as the stand-in negotiated it: the MIME type its
// packets carry, once they come.
std::string negotiated_screen_codec(test::StandIn& server, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& room : server.rooms()) {
      for (const auto& participant : room.value("participants", nlohmann::json::array())) {
        for (const auto& track : participant.value("tracks", nlohmann::json::array())) {
          if (track.value("name", "") == "screen" &&
              track.value("codec", nlohmann::json()).is_string())
            return track["codec"].get<std::string>();
        }
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  return "no codec seen";
}

struct CodecCase {
  const char* server_codecs;  // what the stand-in takes, in its order
  const char* negotiated;
  const char* name;
};

class ShareCodecOnStandIn : public ::testing::TestWithParam<CodecCase> {};

// The share asks for H.264 before the engine's own order: a server that takes it gets it even
// where it prefers VP8, and one that takes VP8 alone still gets a picture.
TEST_P(ShareCodecOnStandIn, TheScreenGoesOutInH264WhereTheServerTakesIt) {
  MORVO_RIG_OR_SKIP();
  test::ColouredWindows helper({"full:2040c0:Codec colour"});
  ASSERT_EQ(helper.ids().size(), 1u);
  test::StandIn server({std::string("SFU_VIDEO_CODECS=") + GetParam().server_codecs});
  ASSERT_TRUE(server.running());

  PickedScreen picked;
  ASSERT_TRUE(picked.picked);
  auto& runtime = picked.runtime;
  auto& state = *picked.state;
  // A publish needs a picture stored first.
  for (int i = 0; i < 50 && !runtime.block_on(preview_share(state)); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(
      runtime.block_on(publish_share(state, server.url(), server.token("sharer", "codec"), 2500)),
      std::nullopt);
  EXPECT_EQ(negotiated_screen_codec(server, 20s), GetParam().negotiated);
  runtime.block_on(stop_share(state));
}

INSTANTIATE_TEST_SUITE_P(ServerCodecs, ShareCodecOnStandIn,
                         ::testing::Values(CodecCase{"VP8,H264", "video/H264", "ServerPrefersVp8"},
                                           CodecCase{"H264,VP8", "video/H264", "ServerPrefersH264"},
                                           CodecCase{"VP8", "video/VP8", "ServerTakesVp8Only"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace morvo::screen_capture
