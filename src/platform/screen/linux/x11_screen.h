#pragma once

// The X11 backend of ScreenPlatform: libwebrtc's desktop capturer (screens through XShm with the
// cursor drawn in, windows through XComposite) and a connection of our own for window
// properties (UTF-8 titles, owning process, mapped state).
//
// Xlib's default error handler ends the process on any protocol error, which a window that
// vanishes mid-query causes. Creating the platform installs, once per process, a handler that
// only counts the error; every call here checks its own status instead.

#include <memory>

#include "platform/screen/screen.h"

namespace morvo::platform::screen::linux_x11 {

// Without an X display it offers no capturer of either kind.
[[nodiscard]] std::unique_ptr<ScreenPlatform> create_x11_screen_platform();

// Installs the process's X error handler (idempotent; also done by the platform). Returns how
// many protocol errors it has absorbed so far.
void install_x_error_handler();
[[nodiscard]] unsigned long absorbed_x_errors();

}  // namespace morvo::platform::screen::linux_x11
