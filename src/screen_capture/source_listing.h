#pragma once
// The list of screens and windows the front end's picker shows, each with a small picture.
// Blocking: run it on the blocking pool. Nothing outlives a call: every capturer made here is
// released before it returns, and nothing is cached.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/screen/screen.h"
#include "screen_capture/source.h"

namespace morvo::screen_capture {

// At most this many windows are listed (after the title filter).
inline constexpr std::size_t kMaxListedWindows = 24;
// The title of the program's own main window, never listed.
inline constexpr std::string_view kOwnWindowTitle = "Morvo";

struct ListingTimings {
  std::chrono::milliseconds thumbnail_budget{500};  // longest wait for a screen's picture
  std::chrono::milliseconds thumbnail_poll{30};     // pause between frame requests meanwhile
};

// Game windows first, then screens, then the other windows, each group in the capturer's
// order. `game`: the display name of the running game, if any.
[[nodiscard]] std::vector<Source> list_capture_sources(platform::screen::ScreenPlatform& screens,
                                                       const std::optional<std::string>& game,
                                                       ListingTimings timings = {});

// {"permission": true, "sources": [...]} for the command's reply.
[[nodiscard]] nlohmann::json collect_capture_sources(platform::screen::ScreenPlatform& screens,
                                                     const std::optional<std::string>& game,
                                                     ListingTimings timings = {});

// One source's picture as a PNG data URL, or none (minimised or vanished window, a screen no
// longer listed, or no frame within the budget).
[[nodiscard]] std::optional<std::string> grab_source_thumbnail(
    platform::screen::ScreenPlatform& screens, std::string_view kind, std::uint64_t id,
    ListingTimings timings = {});

}  // namespace morvo::screen_capture
