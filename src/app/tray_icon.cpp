/*
 * Renders the tray picture from geometric shapes and keeps each result for reuse. A state name
 * becomes a Style, the Style a StyleSpec, and draw() asks sample_colour() for the colour at 16
 * points of each pixel, then blends them into RGBA bytes. The finished pictures sit in one
 * process-wide cache guarded by a mutex, and callers receive their own copy.
 */
#include "app/tray_icon.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>

// Built with -ffp-contract=off (set in this folder's CMakeLists.txt): a fused multiply-add would
// move samples that sit exactly on a shape's edge and change boundary pixels between builds.

namespace morvo::app {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kLight{0xED, 0xED, 0xED};
constexpr Rgb kDimmed{0x96, 0x96, 0x96};
constexpr Rgb kLime{0xD7, 0xF2, 0x5A};
constexpr Rgb kSky{0x5C, 0xC8, 0xFF};
constexpr Rgb kOutline{0x0B, 0x0B, 0x0B};
constexpr Rgb kBadgeDisc{0xFF, 0x8F, 0x8F};
constexpr Rgb kBadgeSlash{0x2A, 0x0B, 0x0B};

// The five distinct pictures. Unknown state names resolve to Idle, so the cache below holds at
// most one entry per style however many different names the pages send.
enum class Style { Idle, In, Speaking, Muted, Deafened, kCount };

// What differs between the pictures. shift_units moves the circles and the arc to the right; the
// badge keeps its fixed place.
struct StyleSpec {
  Rgb person;
  Rgb accent;
  bool arc;
  float shift_units;
  bool badge;
};

Style resolve_style(std::string_view state) {
  if (state == "in") return Style::In;
  if (state == "speaking") return Style::Speaking;
  if (state == "muted") return Style::Muted;
  if (state == "deafened") return Style::Deafened;
  return Style::Idle;
}

// The shift of 7 centres a figure without the arc: outlined circles span x from -5 to 87, which
// becomes 2 to 94 of 96. With the arc on the right the shift is smaller.
StyleSpec spec_of(Style style) {
  switch (style) {
    case Style::In:
      return {kLight, kLime, true, 3.0f, false};
    case Style::Speaking:
      return {kLight, kSky, true, 3.0f, false};
    case Style::Muted:
      return {kLight, kLime, false, 7.0f, true};
    case Style::Deafened:
      return {kDimmed, kLime, false, 7.0f, true};
    case Style::Idle:
    case Style::kCount:
      break;
  }
  return {kLight, kLime, false, 7.0f, false};
}

struct Circle {
  float cx, cy, radius;
  bool accent;
};

// Drawing space is 96 x 96 units; the accent circle comes first, so it wins where shapes meet.
constexpr std::array<Circle, 4> kCircles{{
    {66.0f, 48.0f, 16.0f, true},
    {41.0f, 20.0f, 15.0f, false},
    {15.0f, 48.0f, 15.0f, false},
    {41.0f, 76.0f, 15.0f, false},
}};
constexpr float kArcCx = 66.0f, kArcCy = 48.0f, kArcRadius = 25.0f;
// The outline half-width is 3.5 plus kOutlineWidth (5). The badge ring, 21 + 5 = 26, follows the
// same rule, so change these together.
constexpr float kArcHalfWidth = 3.5f, kArcOutlineHalfWidth = 8.5f, kArcHalfAngleDeg = 36.0f;
constexpr float kOutlineWidth = 5.0f;
constexpr float kBadgeCx = 70.0f, kBadgeCy = 70.0f, kBadgeRadius = 21.0f, kBadgeRingRadius = 26.0f;
constexpr float kSlashHalfWidth = 3.4f, kSlashHalfLength = 13.0f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kDegPerRad = 57.29578f;
constexpr float kUnitsPerSample = 0.375f;  // 1.5 units per pixel, 4 samples per pixel

float distance(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

// The first shape containing the point decides its colour, so the order of tests is the stacking
// order: badge, circles, arc, then outlines. An empty result means the point is transparent.
std::optional<Rgb> sample_colour(const StyleSpec& spec, float sx, float sy) {
  if (spec.badge) {
    float dx = sx - kBadgeCx, dy = sy - kBadgeCy;
    float r = distance(dx, dy);
    if (r <= kBadgeRadius) {
      // Turns the offset by 45 degrees: the sum measures across the slash, the difference along
      // it. Offset (8, -8) gives 0 across and about 11.3 along, so it is slash; (8, 8) gives about
      // 11.3 across, beyond 3.4, so it is disc.
      bool on_slash = std::fabs((dx + dy) / kSqrt2) <= kSlashHalfWidth &&
                      std::fabs((dx - dy) / kSqrt2) <= kSlashHalfLength;
      return on_slash ? kBadgeSlash : kBadgeDisc;
    }
    if (r <= kBadgeRingRadius) return kOutline;
  }
  float x = sx - spec.shift_units;
  for (const Circle& c : kCircles) {
    if (distance(x - c.cx, sy - c.cy) <= c.radius) return c.accent ? spec.accent : spec.person;
  }
  float ax = x - kArcCx, ay = sy - kArcCy;
  // Distance from the arc's centre line, so the coloured band covers radii 21.5 to 28.5. The angle
  // test keeps the part within 36 degrees either side of the positive x axis.
  float arc_offset = std::fabs(distance(ax, ay) - kArcRadius);
  bool arc_angle = std::fabs(std::atan2(ay, ax) * kDegPerRad) <= kArcHalfAngleDeg;
  if (spec.arc && arc_offset <= kArcHalfWidth && arc_angle) return spec.accent;
  // Outlines come after every fill; tested earlier, one circle's outline would cut into its
  // neighbour.
  for (const Circle& c : kCircles) {
    if (distance(x - c.cx, sy - c.cy) <= c.radius + kOutlineWidth) return kOutline;
  }
  if (spec.arc && arc_offset <= kArcOutlineHalfWidth && arc_angle) return kOutline;
  return std::nullopt;
}

std::vector<std::uint8_t> draw(const StyleSpec& spec) {
  using platform::TrayImage;
  std::vector<std::uint8_t> rgba(TrayImage::kByteCount);
  std::size_t at = 0;
  for (int py = 0; py < TrayImage::kHeightPx; ++py) {
    for (int px = 0; px < TrayImage::kWidthPx; ++px) {
      unsigned n = 0, r = 0, g = 0, b = 0;
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          // The half step samples at the centre of each cell: the first point lies at 0.1875 and
          // the last, for column 63, at 95.8125.
          float sx = (static_cast<float>(4 * px + i) + 0.5f) * kUnitsPerSample;
          float sy = (static_cast<float>(4 * py + j) + 0.5f) * kUnitsPerSample;
          if (auto colour = sample_colour(spec, sx, sy)) {
            ++n;
            r += colour->r;
            g += colour->g;
            b += colour->b;
          }
        }
      }
      // Colour is averaged over the covered samples alone, so edges do not darken; coverage goes
      // into alpha instead. With 8 of 16 samples covered, alpha is 8 * 255 / 16 = 127. Uncovered
      // pixels keep their zero bytes, which also avoids dividing by zero.
      if (n > 0) {
        rgba[at + 0] = static_cast<std::uint8_t>(r / n);
        rgba[at + 1] = static_cast<std::uint8_t>(g / n);
        rgba[at + 2] = static_cast<std::uint8_t>(b / n);
        rgba[at + 3] = static_cast<std::uint8_t>(n * 255 / 16);
      }
      at += 4;
    }
  }
  return rgba;
}

// Slots are indexed by Style value, so kCount must stay the last enumerator.
struct Cache {
  std::mutex mutex;
  std::array<std::optional<std::vector<std::uint8_t>>, static_cast<std::size_t>(Style::kCount)>
      pictures;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

}  // namespace

platform::TrayImage render_tray_icon(std::string_view state) {
  Style style = resolve_style(state);
  Cache& c = cache();
  // Held across the drawing so that a second caller for the same style waits and then copies.
  std::lock_guard lock(c.mutex);
  auto& slot = c.pictures[static_cast<std::size_t>(style)];
  if (!slot) slot = draw(spec_of(style));
  platform::TrayImage image;
  image.rgba = *slot;
  return image;
}

std::size_t tray_icon_cache_size() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  std::size_t count = 0;
  for (const auto& picture : c.pictures) count += picture.has_value() ? 1 : 0;
  return count;
}

}  // namespace morvo::app
