// Where a window shown again lands on the screen's free area.
#include <gtest/gtest.h>

#include "platform/shell/qt/web_window.h"

namespace morvo::platform::shell {
namespace {

struct Case {
  const char* what;
  QRect frame;
  QRect expected;
};

TEST(FitOnScreen, MovesAFrameOnlyAsFarAsItHangsOver) {
  // A 1280 x 800 screen with a 24 px panel along the top.
  const QRect area(0, 24, 1280, 776);
  const Case cases[] = {
      {"inside stays", QRect(77, 27, 1102, 745), QRect(77, 27, 1102, 745)},
      {"over the bottom moves up", QRect(178, 95, 1102, 745), QRect(178, 55, 1102, 745)},
      {"over the right moves left", QRect(400, 30, 1102, 745), QRect(178, 30, 1102, 745)},
      {"under the panel moves down", QRect(-30, 0, 220, 128), QRect(0, 24, 220, 128)},
      {"taller than the area starts at its top", QRect(50, 300, 600, 900), QRect(50, 24, 600, 900)},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_on_screen(c.frame, area), c.expected) << c.what;
}

TEST(FitOnScreen, KeepsToTheScreenItWasOn) {
  // The second of two screens side by side.
  const QRect right(1280, 0, 1920, 1080);
  EXPECT_EQ(fit_on_screen(QRect(2900, 500, 400, 700), right), QRect(2800, 380, 400, 700));
}

}  // namespace
}  // namespace morvo::platform::shell
