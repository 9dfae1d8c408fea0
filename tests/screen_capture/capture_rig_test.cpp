// A pick of a real window on the rig's Xvfb: the first picture answers it, the preview shows the
// window's colour, and when the window vanishes mid-capture the process goes on and the pick's
// channel gets exactly one "ended".

#include <gtest/gtest.h>

#include <thread>

#include "async/runtime.h"
#include "platform/room/fake/fake_room.h"
#include "platform/screen/coloured_windows.h"
#include "rig/rig_env.h"
#include "screen_capture/capture_session.h"
#include "screen_capture/png_reader.h"
#include "screen_capture/share_room.h"

namespace morvo::screen_capture {
namespace {

using namespace std::chrono_literals;

class RecordingChannel final : public bridge::Channel {
 public:
  void send(bridge::Json message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  void send_bytes(bridge::Bytes) override {}
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }
  std::vector<bridge::Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bridge::Json> messages_;
};

TEST(CaptureRig, AWindowThatVanishesMidCaptureEndsTheShareWithOneEnded) {
  MORVO_RIG_OR_SKIP();
  test::ColouredWindows helper({"501x301+200+200:f0a000:Shared window"});
  ASSERT_EQ(helper.ids().size(), 1u);
  async::Runtime runtime({.worker_threads = 2});
  platform::room::FakeRoomClient rooms;
  ScreenCaptureState state(ScreenCaptureServices{
      .screens = platform::screen::create_screen_platform(),
      .rooms = rooms,
      .running_game = {},
      .clock = std::make_shared<SteadyCaptureClock>(),
      .timings = {},
  });
  auto events = std::make_shared<RecordingChannel>();
  Source window{"window", helper.ids()[0], "Shared window", std::nullopt, false};
  ASSERT_TRUE(runtime.block_on(pick_source(state, window, events)));

  const auto preview = runtime.block_on(preview_share(state));
  ASSERT_TRUE(preview);
  const auto png = test::read_png_data_url(*preview);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 320u);
  EXPECT_EQ(png->height, 192u);  // stored as 500 x 300 (odd edge left out), shrunk to 320 wide
  EXPECT_TRUE(test::near_colour(png->at(160, 96), 0xf0, 0xa0, 0x00, 8));

  helper.kill();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (events->count() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(events->count(), 1u);
  EXPECT_EQ(events->messages()[0], build_ended_event());
  EXPECT_EQ(runtime.block_on(publish_share(state, "wss://x", "t", 1000)),
            std::string(kShareStopped));
  runtime.block_on(stop_share(state));
}

}  // namespace
}  // namespace morvo::screen_capture
