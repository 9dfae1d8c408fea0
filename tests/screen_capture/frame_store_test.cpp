// Captured pictures become I420 of at most 1280 x 720 once, in the capturer's callback: the
// scaling table, odd sides, tiny and short frames, colours, and the callback's flags and reply.

#include "screen_capture/frame_store.h"

#include <gtest/gtest.h>

#include "platform/screen/fake/fake_screen.h"

namespace morvo::screen_capture {
namespace {

using platform::screen::Bitmap;
using platform::screen::CaptureError;
using platform::screen::FrameView;
using platform::screen::solid_bitmap;

// The view borrows the bitmap's pixels. With a temporary bitmap, as in the StoreCapturedFrame
// test, they are gone at the end of the statement, so a stored picture checked later must own its
// data.
FrameView view(const Bitmap& b) { return {b.pixels, b.width, b.height, b.stride}; }

TEST(StoredSize, ScalesIntoTheBoxAndNeverEnlarges) {
  struct Case {
    std::uint32_t width, height, want_width, want_height;
  };
  // The smaller of the two scales applies, and each side is then rounded down to an even number.
  // 1366 x 768 scales by 1280/1366 to a height of 719.6, cut to 718; 1280 x 1024 is bound by its
  // height, 720/1024, giving 900. 20000 x 2 would scale to a height of 0.128, so 2 is the floor.
  for (const Case c :
       {Case{1920, 1080, 1280, 720}, Case{2560, 1080, 1280, 540}, Case{1366, 768, 1280, 718},
        Case{1280, 1024, 900, 720}, Case{800, 600, 800, 600}, Case{1000, 700, 1000, 700},
        Case{2, 2, 2, 2}, Case{20000, 2, 1280, 2}}) {
    EXPECT_EQ(stored_size(c.width, c.height), (StoredSize{c.want_width, c.want_height}))
        << c.width << "x" << c.height;
  }
}

TEST(ConvertFrame, DropsTheOddEdgeIgnoresTinyFramesAndKeepsColours) {
  struct Case {
    std::uint32_t width, height;
    std::optional<StoredSize> want;
  };
  for (const Case c :
       {Case{1001, 701, StoredSize{1000, 700}}, Case{3, 3, StoredSize{2, 2}}, Case{1, 500, {}},
        Case{500, 1, {}}, Case{1920, 1080, StoredSize{1280, 720}}}) {
    const Bitmap red = solid_bitmap(c.width, c.height, 255, 0, 0, 8);
    const auto frame = convert_frame(view(red));
    // Asserting that both sides agree lets the size check below dereference `want` once a frame
    // exists.
    ASSERT_EQ(frame.has_value(), c.want.has_value()) << c.width << "x" << c.height;
    if (!frame) continue;
    EXPECT_EQ((StoredSize{frame->width, frame->height}), *c.want);
    // BT.601 limited range red: Y 81, U 90, V 240.
    EXPECT_NEAR(frame->data_y[0], 81, 2);
    EXPECT_NEAR(frame->data_u[0], 90, 2);
    // The last V sample comes from the far end of its plane, so this also covers the end of the
    // conversion, where the Y and U checks look at the start.
    EXPECT_NEAR(frame->data_v[frame->data_v.size() - 1], 240, 2);
  }
}

TEST(ConvertFrame, RefusesABufferShorterThanItsRows) {
  Bitmap grey = solid_bitmap(64, 32, 128, 128, 128);
  FrameView short_view = view(grey);
  short_view.data = short_view.data.first(short_view.data.size() - 1);
  EXPECT_FALSE(convert_frame(short_view));
  FrameView narrow_stride = view(grey);
  // 252 bytes cannot hold a row of 64 four-byte pixels, which needs 256. The buffer still has its
  // full length, so only the stride can be the reason for refusal.
  narrow_stride.stride = 64 * 4 - 4;
  EXPECT_FALSE(convert_frame(narrow_stride));
}

TEST(StoreCapturedFrame, KeepsOnlyTheNewestAnswersTheReplyOnceAndFlagsPermanentErrors) {
  auto [sender, receiver] = start_reply_channel();
  FrameCallbackState state;
  state.frame = std::make_shared<LatestFrame>();
  state.ended = std::make_shared<std::atomic<bool>>(false);
  state.reply.emplace(sender);

  // An error before the first picture must leave the flag, the store and the pending reply as they
  // were, so that a later picture can still answer.
  store_captured_frame(state, CaptureError::Temporary);
  EXPECT_FALSE(state.ended->load());
  EXPECT_FALSE(state.frame->picture);
  EXPECT_TRUE(state.reply) << "no picture yet: the reply is still to be given";

  store_captured_frame(state, view(solid_bitmap(640, 480, 0, 0, 255)));
  EXPECT_FALSE(state.reply);
  // The local sender is still in scope, so this result comes from an answer given by the callback
  // and not from the senders having gone.
  EXPECT_TRUE(receiver.wait());
  // This call runs with the reply already emptied, so storing a picture must also work when nobody
  // is left to answer.
  store_captured_frame(state, view(solid_bitmap(320, 200, 255, 255, 255)));
  ASSERT_TRUE(state.frame->picture);
  EXPECT_EQ(state.frame->picture->width, 320u);
  EXPECT_NEAR(state.frame->picture->data_y[0], 235, 2) << "the newest picture replaced the first";

  store_captured_frame(state, CaptureError::Permanent);
  EXPECT_TRUE(state.ended->load());
  EXPECT_EQ(state.frame->picture->width, 320u) << "an error leaves the stored picture alone";
}

TEST(StartReply, FalseWhenEverySenderIsGoneWithoutAnAnswer) {
  auto [sender, receiver] = start_reply_channel();
  {
    StartReplySender copy(sender);
    // The moved-from `sender` outlives this block, yet it must no longer count as a sender: only
    // `gone` and `copy` do, and both end here.
    auto gone = std::move(sender);
  }
  EXPECT_FALSE(receiver.wait());
  auto [first, second_receiver] = start_reply_channel();
  StartReplySender other(first);
  other.send(true);
  first.send(false);
  EXPECT_TRUE(second_receiver.wait()) << "the first answer wins";
}

}  // namespace
}  // namespace morvo::screen_capture
