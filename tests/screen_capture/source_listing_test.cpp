// The picker's list on a fake of the machine's screens and windows (the X11 backend is covered
// by the rig tests): order with game windows first, the title rules, the 24-window cap, screen
// titles, and thumbnails that are simply left out when a picture cannot be had.

#include "screen_capture/source_listing.h"

#include <gtest/gtest.h>

#include "platform/screen/fake/fake_screen.h"
#include "screen_capture/png_reader.h"

namespace morvo::screen_capture {
namespace {

using platform::screen::Bitmap;
using platform::screen::CaptureError;
using platform::screen::FakeCaptureResult;
using platform::screen::FakeScreenPlatform;
using platform::screen::solid_bitmap;
using platform::screen::SourceEntry;
using platform::screen::SourceKind;
using namespace std::chrono_literals;

// A 100 ms budget with a 5 ms poll leaves room for about 20 tries, well above the four requests
// that the thumbnail test below needs before its first screen yields a picture.
constexpr ListingTimings kQuick{.thumbnail_budget = 100ms, .thumbnail_poll = 5ms};

// Folds kind, title and game flag into one string, so a single vector comparison checks them
// together with the order. A game window titled "Tetris" becomes "window:Tetris*".
std::vector<std::string> titles(const std::vector<Source>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) out.push_back(s.kind + ":" + s.title + (s.game ? "*" : ""));
  return out;
}

TEST(ListCaptureSources, OrdersGameWindowsFirstThenScreensThenOtherWindows) {
  struct Case {
    const char* name;
    std::optional<std::string> game;
    std::vector<std::string> want;
  };
  // Matching ignores case, also for the non-ASCII Ç, and accepts the game's name as part of a
  // longer title: "Çay Keyfi" finds windows 11 and 13. These move ahead of the screens but keep
  // their order among themselves, as do the windows left behind. A name that matches no window
  // gives the same list as no game at all.
  const Case cases[] = {
      {"no game",
       std::nullopt,
       {"screen:Ekran 1", "screen:Right", "window:Editor", "window:çay Keyfi - Browser",
        "window:Terminal", "window:ÇAY KEYFI"}},
      {"game in two titles, any case",
       "Çay Keyfi",
       {"window:çay Keyfi - Browser*", "window:ÇAY KEYFI*", "screen:Ekran 1", "screen:Right",
        "window:Editor", "window:Terminal"}},
      {"game nobody shows",
       "Tetris",
       {"screen:Ekran 1", "screen:Right", "window:Editor", "window:çay Keyfi - Browser",
        "window:Terminal", "window:ÇAY KEYFI"}},
  };
  for (const auto& c : cases) {
    FakeScreenPlatform screens;
    // A screen with a blank title stays in the list under a made-up name, while a blank window
    // title is dropped. Id and position are both 1 here, so this case does not tell which of them
    // the name is built from.
    screens.set_sources(SourceKind::Screen, {{1, "  "}, {2, "Right"}});
    screens.set_sources(
        SourceKind::Window,
        {{10, "Editor"}, {11, "çay Keyfi - Browser"}, {12, "Terminal"}, {13, "ÇAY KEYFI"}});
    EXPECT_EQ(titles(list_capture_sources(screens, c.game, kQuick)), c.want) << c.name;
    // Capturers opened during a listing must be gone by the time it returns, whichever order the
    // list came out in.
    EXPECT_EQ(screens.live_capturers(), 0) << c.name;
  }
}

TEST(ListCaptureSources, WindowTitleRules) {
  struct Case {
    std::string title;
    bool listed;
  };
  // The exclusion by name is an exact comparison: another case, a leading space or a longer title
  // is enough to be listed. The blank test goes beyond ASCII white space.
  const Case cases[] = {
      {"Morvo", false},    {" Morvo", true}, {"Morvo - Sohbet", true},  {"morvo", true},
      {"   ", false},      {"", false},      {"\xE3\x80\x80\t", false},  // ideographic space, tab
      {"  Notes  ", true},
  };
  for (const auto& c : cases) {
    FakeScreenPlatform screens;
    // Without screens the list can hold only the one window under test, so its size alone tells
    // whether the title was accepted.
    screens.set_available(SourceKind::Screen, false);
    screens.set_sources(SourceKind::Window, {{7, c.title}});
    const auto sources = list_capture_sources(screens, std::nullopt, kQuick);
    // This has to stop the test on a mismatch, because sources[0] would be out of range on an
    // empty list.
    ASSERT_EQ(sources.size(), c.listed ? 1u : 0u) << '"' << c.title << '"';
    if (c.listed) {
      EXPECT_EQ(sources[0].title, c.title) << "window titles are not trimmed";
    }
  }
}

TEST(ListCaptureSources, KeepsTheFirst24TitledWindows) {
  FakeScreenPlatform screens;
  screens.set_available(SourceKind::Screen, false);
  std::vector<SourceEntry> windows;
  // Ids run from 100 to 129 and id 103 is blank, which leaves 29 candidates. The first 24 of them
  // are 100 to 102 and 104 to 124. With the cap applied before the title filter, only 23 would
  // remain and the last would be 123.
  for (std::uint64_t i = 0; i < 30; ++i)
    windows.push_back({100 + i, i == 3 ? " " : "w" + std::to_string(i)});
  screens.set_sources(SourceKind::Window, windows);
  const auto sources = list_capture_sources(screens, std::nullopt, kQuick);
  ASSERT_EQ(sources.size(), kMaxListedWindows);
  EXPECT_EQ(sources.front().id, 100u);
  EXPECT_EQ(sources[3].id, 104u);  // the untitled one is filtered before the cap
  EXPECT_EQ(sources.back().id, 124u);
}

TEST(ListCaptureSources, ThumbnailsOfTheRightColourOrLeftOut) {
  FakeScreenPlatform screens;
  screens.set_sources(SourceKind::Screen, {{1, "Main"}, {2, "Dark"}});
  screens.set_sources(SourceKind::Window, {{10, "Shown"}, {11, "Minimised"}});
  screens.set_window_picture(10, solid_bitmap(640, 480, 0, 200, 0, 16));
  screens.set_window_picture(11, std::nullopt);
  // Screen 1 shows a picture after two empty requests and an ignored error; screen 2 never does.
  screens.set_frames([](std::uint64_t id, int request) -> FakeCaptureResult {
    // Requests are numbered from 0, so screen 1 gets nothing at 0 and 1, the error at 2 and its
    // picture from 3 on. A temporary error therefore must not end the polling. Screen 2 gets
    // nothing at any number and runs into the budget.
    if (id != 1 || request < 2) return std::nullopt;
    if (request == 2) return CaptureError::Temporary;
    return solid_bitmap(1920, 1080, 200, 0, 0);
  });
  const auto json = collect_capture_sources(screens, std::nullopt, kQuick);
  EXPECT_EQ(json["permission"], true);
  const auto& list = json["sources"];
  ASSERT_EQ(list.size(), 4u);
  // With no game given the screens lead, so indexes 0 and 1 are screens 1 and 2, and indexes 2 and
  // 3 are windows 10 and 11.
  const auto main_png = test::read_png_data_url(list[0]["thumbnail"].get<std::string>());
  ASSERT_TRUE(main_png);
  // Pictures are scaled to 320 wide with their proportions kept: 1080 * 320 / 1920 = 180 here, and
  // 480 * 320 / 640 = 240 for the window below.
  EXPECT_EQ(main_png->width, 320u);
  EXPECT_EQ(main_png->height, 180u);
  EXPECT_TRUE(test::near_colour(main_png->at(160, 90), 200, 0, 0, 0));
  EXPECT_FALSE(list[1].contains("thumbnail")) << "no frame within the budget";
  const auto window_png = test::read_png_data_url(list[2]["thumbnail"].get<std::string>());
  ASSERT_TRUE(window_png);
  EXPECT_EQ(window_png->width, 320u);
  EXPECT_EQ(window_png->height, 240u);
  EXPECT_TRUE(test::near_colour(window_png->at(10, 10), 0, 200, 0, 0));
  EXPECT_FALSE(list[3].contains("thumbnail")) << "minimised";
  // The thumbnail is copied from the result because its content was checked above. What this
  // comparison adds is the exact set of keys and the JSON types of the other values.
  EXPECT_EQ(list[2], (nlohmann::json{{"kind", "window"},
                                     {"id", 10},
                                     {"title", "Shown"},
                                     {"thumbnail", list[2]["thumbnail"]},
                                     {"game", false}}));
  EXPECT_EQ(screens.live_capturers(), 0);
}

TEST(GrabSourceThumbnail, NothingForAScreenNoLongerListedOrWithoutACapturer) {
  FakeScreenPlatform screens;
  screens.set_frames(
      [](std::uint64_t, int) -> FakeCaptureResult { return solid_bitmap(8, 8, 1, 2, 3); });
  screens.set_sources(SourceKind::Screen, {{1, "Main"}});
  // The successful grab comes first to show that the fake can deliver. Its frame callback would
  // serve id 2 just as well, so the refusal that follows must come from the list of screens.
  EXPECT_TRUE(grab_source_thumbnail(screens, "screen", 1, kQuick));
  EXPECT_FALSE(grab_source_thumbnail(screens, "screen", 2, kQuick));
  screens.set_available(SourceKind::Screen, false);
  EXPECT_FALSE(grab_source_thumbnail(screens, "screen", 1, kQuick));
}

TEST(CollectCaptureSources, PermissionIsTrueAlsoWithNothingToShow) {
  FakeScreenPlatform screens;
  screens.set_available(SourceKind::Screen, false);
  screens.set_available(SourceKind::Window, false);
  // The sources key holds an empty array, not null, and naming a game changes nothing when neither
  // kind is available.
  EXPECT_EQ(collect_capture_sources(screens, "Game", kQuick),
            (nlohmann::json{{"permission", true}, {"sources", nlohmann::json::array()}}));
}

TEST(ThumbnailBufferSize, RefusesEmptyOversizedAndOverflowingSizes) {
  using platform::screen::thumbnail_buffer_size;
  EXPECT_EQ(thumbnail_buffer_size(640, 480), std::optional<std::size_t>(640 * 480 * 4));
  // This is the largest size accepted: 16384 * 4096 * 4 bytes is exactly 256 MiB. One more row is
  // refused for its bytes, while 16385 x 1 is tiny and is refused for its side alone. The
  // INT64_MAX pair would overflow a plain signed multiplication.
  EXPECT_EQ(thumbnail_buffer_size(16384, 4096), std::optional<std::size_t>(std::size_t{256} << 20));
  for (const auto& [w, h] :
       std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 10},
                                                          {10, 0},
                                                          {-5, 10},
                                                          {16385, 1},
                                                          {1, 16385},
                                                          {16384, 4097},
                                                          {INT64_MAX, INT64_MAX}}) {
    EXPECT_FALSE(thumbnail_buffer_size(w, h)) << w << "x" << h;
  }
}

}  // namespace
}  // namespace morvo::screen_capture
