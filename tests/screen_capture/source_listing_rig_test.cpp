// The picker's list on the rig's Xvfb: windows of another process are listed with thumbnails of
// their colours and the screen with a picture, and windows that vanish between the listing and
// their picture are listed without one while the process goes on.

#include "screen_capture/source_listing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/screen/coloured_windows.h"
#include "rig/rig_env.h"
#include "screen_capture/png_reader.h"

namespace morvo::screen_capture {
namespace {

using platform::screen::SourceKind;

const Source* find(const std::vector<Source>& list, std::uint64_t id) {
  const auto it =
      std::find_if(list.begin(), list.end(), [id](const Source& s) { return s.id == id; });
  return it == list.end() ? nullptr : &*it;
}

void expect_thumbnail_colour(const Source& source, int r, int g, int b) {
  ASSERT_TRUE(source.thumbnail) << source.title;
  const auto png = test::read_png_data_url(*source.thumbnail);
  ASSERT_TRUE(png);
  EXPECT_LE(png->width, 320u);
  const auto* c = png->at(png->width / 2, png->height / 2);
  EXPECT_TRUE(test::near_colour(c, r, g, b, 2))
      << source.title << ": " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
}

TEST(SourceListingRig, ListsWindowsAndTheScreenWithThumbnailsOfTheirColours) {
  MORVO_RIG_OR_SKIP();
  test::ColouredWindows helper({"400x300+60+80:e01010:Red window",
                                "640x200+500+100:10c010:Green window",
                                "300x300+300+450:1010e0:Blue window"});
  ASSERT_EQ(helper.ids().size(), 3u);
  auto screens = platform::screen::create_screen_platform();
  const auto list = list_capture_sources(*screens, std::string("Green"));
  const Source* red = find(list, helper.ids()[0]);
  const Source* green = find(list, helper.ids()[1]);
  const Source* blue = find(list, helper.ids()[2]);
  ASSERT_TRUE(red && green && blue);
  expect_thumbnail_colour(*red, 0xe0, 0x10, 0x10);
  expect_thumbnail_colour(*green, 0x10, 0xc0, 0x10);
  expect_thumbnail_colour(*blue, 0x10, 0x10, 0xe0);
  EXPECT_EQ(&list.front(), green) << "the game's window comes first";
  const auto screen =
      std::find_if(list.begin(), list.end(), [](const Source& s) { return s.kind == "screen"; });
  ASSERT_NE(screen, list.end());
  EXPECT_FALSE(screen->title.empty());  // the monitor's name, or "Ekran 1" when it has none
  ASSERT_TRUE(screen->thumbnail);
  const auto png = test::read_png_data_url(*screen->thumbnail);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 320u);
  EXPECT_EQ(png->height, 200u);  // the rig's 1280 x 800 screen
}

// The real platform, with the helper's windows vanishing right after they were listed.
class VanishingAfterListing final : public platform::screen::ScreenPlatform {
 public:
  VanishingAfterListing(platform::screen::ScreenPlatform& real, test::ColouredWindows& helper)
      : real_(real), helper_(helper) {}
  std::unique_ptr<platform::screen::Capturer> create_capturer(SourceKind kind) override {
    return real_.create_capturer(kind);
  }
  std::optional<platform::screen::Bitmap> window_picture(std::uint64_t id) override {
    helper_.kill();
    return real_.window_picture(id);
  }

 private:
  platform::screen::ScreenPlatform& real_;
  test::ColouredWindows& helper_;
};

TEST(SourceListingRig, AWindowThatVanishesBeforeItsPictureIsListedWithoutOne) {
  MORVO_RIG_OR_SKIP();
  test::ColouredWindows helper({"300x200+100+100:808000:Vanishing window"});
  ASSERT_EQ(helper.ids().size(), 1u);
  auto real = platform::screen::create_screen_platform();
  VanishingAfterListing screens(*real, helper);
  const auto list = list_capture_sources(screens, std::nullopt);
  const Source* gone = find(list, helper.ids()[0]);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->thumbnail);
}

}  // namespace
}  // namespace morvo::screen_capture
