#pragma once
// Draws the tray picture for a call-state name ("idle", "in", "speaking", "muted", "deafened";
// anything else draws "idle") as 64 x 64 RGBA with 4 x 4 supersampling. Each of the five
// pictures is drawn once per process and then copied from a cache; any thread may call.

#include <cstddef>
#include <string_view>

#include "platform/tray/tray.h"

namespace morvo::app {

platform::TrayImage render_tray_icon(std::string_view state);

// How many distinct pictures have been drawn so far (at most five).
std::size_t tray_icon_cache_size();

}  // namespace morvo::app
