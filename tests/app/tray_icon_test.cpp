#include "app/tray_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace morvo::app {
namespace {

using Pixel = std::array<int, 4>;

Pixel pixel_at(const platform::TrayImage& image, int px, int py) {
  std::size_t at = (static_cast<std::size_t>(py) * 64 + static_cast<std::size_t>(px)) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

struct PixelCase {
  const char* name;
  const char* state;
  int px, py;
  Pixel expected;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class TrayIconPixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(TrayIconPixel, Matches) {
  const PixelCase& c = GetParam();
  EXPECT_EQ(pixel_at(render_tray_icon(c.state), c.px, c.py), c.expected);
}

// Each pixel covers 1.5 x 1.5 units; the comments give the shapes its 16 samples fall in.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayIconPixel,
    ::testing::Values(
        // Units 48..49.5 x 19.5..21: wholly inside person circle 1 (41+7, 20), r 15.
        PixelCase{"person_circle_1_idle", "idle", 32, 13, {237, 237, 237, 255}},
        // Units 1.5..3 x 49.5..51: two sample columns in the outline of person circle 2, two empty.
        PixelCase{"outline_half_covered", "idle", 1, 33, {11, 11, 11, 127}},
        // Units 6..7.5 x 48..49.5: three sample columns of outline, one inside person circle 2:
        // (12 * 11 + 4 * 237) / 16 = 67.
        PixelCase{"outline_meets_circle", "idle", 4, 32, {67, 67, 67, 255}},
        PixelCase{"corner_empty", "idle", 0, 0, {0, 0, 0, 0}},
        // Units 69..70.5 x 48..49.5: inside the accent circle (66+3, 48).
        PixelCase{"accent_in", "in", 46, 32, {215, 242, 90, 255}},
        PixelCase{"accent_speaking", "speaking", 46, 32, {92, 200, 255, 255}},
        // Units 90..91.5 x 60..61.5: on the sound arc about 30 degrees below +x; empty without arc.
        PixelCase{"arc_in", "in", 60, 40, {215, 242, 90, 255}},
        PixelCase{"arc_speaking", "speaking", 60, 40, {92, 200, 255, 255}},
        PixelCase{"no_arc_idle", "idle", 60, 40, {0, 0, 0, 0}},
        // Units 69..70.5 x 69..70.5: the badge centre lies on the slash.
        PixelCase{"badge_slash", "muted", 46, 46, {42, 11, 11, 255}},
        // Units 79.5..81 x 79.5..81: inside the disc, 14 units across the slash.
        PixelCase{"badge_disc", "deafened", 53, 53, {255, 143, 143, 255}},
        // Units 72..73.5 x 45..46.5: in the badge ring, in front of the accent circle (66+7, 48).
        PixelCase{"ring_covers_circle", "muted", 48, 30, {11, 11, 11, 255}},
        PixelCase{"same_place_without_badge", "idle", 48, 30, {215, 242, 90, 255}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(TrayIcon, IsSixtyFourSquareRgba) {
  for (const char* state : {"idle", "in", "speaking", "muted", "deafened"}) {
    auto image = render_tray_icon(state);
    EXPECT_EQ(image.width_px, 64);
    EXPECT_EQ(image.height_px, 64);
    EXPECT_EQ(image.rgba.size(), 16384u) << state;
  }
}

TEST(TrayIcon, UnknownNamesDrawIdleAndDoNotGrowTheCache) {
  auto idle = render_tray_icon("idle");
  for (std::string name : {"", "Idle", "IN", "muted ", "ringing"}) {
    EXPECT_EQ(render_tray_icon(name), idle) << '"' << name << '"';
  }
  for (const char* state : {"in", "speaking", "muted", "deafened"}) (void)render_tray_icon(state);
  for (int i = 0; i < 1000; ++i) (void)render_tray_icon("state " + std::to_string(i));
  EXPECT_EQ(tray_icon_cache_size(), 5u);
  EXPECT_EQ(render_tray_icon("muted"), render_tray_icon("muted"));
}

// Whether a pixel's square (plus half a sample of slack) can reach a sample in the region.
bool near_accent_shapes(int px, int py, float shift) {
  float cx = (static_cast<float>(px) + 0.5f) * 1.5f - shift,
        cy = (static_cast<float>(py) + 0.5f) * 1.5f;
  float half_diag = 1.1f;
  float d = std::hypot(cx - 66.0f, cy - 48.0f);
  bool in_accent = d <= 16.0f + half_diag;
  bool in_arc = std::fabs(d - 25.0f) <= 3.5f + half_diag &&
                std::fabs(std::atan2(cy - 48.0f, cx - 66.0f)) * 57.29578f <= 36.0f + 3.0f;
  return in_accent || in_arc;
}

bool near_person_circles(int px, int py, float shift) {
  float cx = (static_cast<float>(px) + 0.5f) * 1.5f - shift,
        cy = (static_cast<float>(py) + 0.5f) * 1.5f;
  for (auto [x, y] : {std::pair{41.0f, 20.0f}, {15.0f, 48.0f}, {41.0f, 76.0f}}) {
    if (std::hypot(cx - x, cy - y) <= 15.0f + 1.1f) return true;
  }
  return false;
}

struct VariantCase {
  const char* name;
  const char* a;
  const char* b;
  float shift;
  bool (*region)(int, int, float);
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class TrayIconVariant : public ::testing::TestWithParam<VariantCase> {};

// Two styles that differ in one colour: same coverage everywhere, and colour differences only
// where that colour's shapes are.
TEST_P(TrayIconVariant, DiffersOnlyInOneColour) {
  const VariantCase& c = GetParam();
  auto a = render_tray_icon(c.a), b = render_tray_icon(c.b);
  int differing = 0;
  for (int py = 0; py < 64; ++py) {
    for (int px = 0; px < 64; ++px) {
      Pixel pa = pixel_at(a, px, py), pb = pixel_at(b, px, py);
      ASSERT_EQ(pa[3], pb[3]) << px << "," << py;
      if (pa != pb) {
        ++differing;
        EXPECT_TRUE(c.region(px, py, c.shift)) << px << "," << py;
      }
    }
  }
  EXPECT_GT(differing, 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayIconVariant,
                         ::testing::Values(VariantCase{"speaking_vs_in", "in", "speaking", 3.0f,
                                                       near_accent_shapes},
                                           VariantCase{"deafened_vs_muted", "muted", "deafened",
                                                       7.0f, near_person_circles}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The badge states draw the same mark as idle wherever the badge and its ring do not reach.
TEST(TrayIcon, BadgeLeavesTheMarkAloneOutsideItsRing) {
  auto idle = render_tray_icon("idle"), muted = render_tray_icon("muted");
  int differing = 0;
  for (int py = 0; py < 64; ++py) {
    for (int px = 0; px < 64; ++px) {
      float cx = (static_cast<float>(px) + 0.5f) * 1.5f,
            cy = (static_cast<float>(py) + 0.5f) * 1.5f;
      if (std::hypot(cx - 70.0f, cy - 70.0f) > 26.0f + 1.1f) {
        EXPECT_EQ(pixel_at(idle, px, py), pixel_at(muted, px, py)) << px << "," << py;
      } else if (pixel_at(idle, px, py) != pixel_at(muted, px, py)) {
        ++differing;
      }
    }
  }
  EXPECT_GT(differing, 100);
}

}  // namespace
}  // namespace morvo::app
