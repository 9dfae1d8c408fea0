#pragma once
// One capture source as it crosses the command boundary: produced by screen_capture_sources,
// handed back as the `source` argument of screen_capture_pick.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/screen/screen.h"

namespace morvo::screen_capture {

inline constexpr std::string_view kKindScreen = "screen";
inline constexpr std::string_view kKindWindow = "window";

struct Source {
  std::string kind;  // "screen" or "window"
  std::uint64_t id = 0;
  std::string title;
  std::optional<std::string> thumbnail;  // a PNG data URL; the key is left out when absent
  bool game = false;
};

// {"kind", "id", "title", ["thumbnail"], "game"} in that order.
[[nodiscard]] nlohmann::json source_to_json(const Source& source);

// Reads a Source: kind, id and title are required, thumbnail is optional, game defaults to
// false, other keys are ignored. On failure the decoder's detail text ("missing field `id`",
// "invalid type: ..., expected ...").
[[nodiscard]] std::variant<Source, std::string> source_from_json(const nlohmann::json& value);

// The capturer kind of a source: windows for exactly "window", screens for anything else.
[[nodiscard]] platform::screen::SourceKind capturer_kind(std::string_view kind);

}  // namespace morvo::screen_capture
