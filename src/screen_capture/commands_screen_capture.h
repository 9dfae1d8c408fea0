#pragma once
// The screen_capture_* command bodies: listing sources, picking one, publishing it, its
// preview, and stopping. Each finds the ScreenCaptureState among the managed states
// (parameter "state") and decodes its arguments before it does anything.

#include "bridge/dispatcher.h"

namespace morvo::screen_capture {

// Registers screen_capture_sources, screen_capture_pick, screen_capture_publish,
// screen_capture_preview and screen_capture_stop.
void register_screen_capture_commands(bridge::Dispatcher& dispatcher);

}  // namespace morvo::screen_capture
