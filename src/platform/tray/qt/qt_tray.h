#pragma once
// The tray icon on Qt's QSystemTrayIcon. A left click reports a left-button click (the menu
// never opens on it); a right click opens the context menu and reports a right-button click.
// Main thread only.

#include <memory>
#include <string>
#include <variant>

#include "platform/tray/tray.h"

namespace morvo::platform {

// The icon, or the reason there is none (no tray host is running, or the icon cannot be made).
[[nodiscard]] std::variant<std::unique_ptr<Tray>, std::string> create_qt_tray(
    TraySettings settings);

// Whether a tray host currently shows icons (an X11 system-tray selection owner exists).
[[nodiscard]] bool qt_tray_host_available();

}  // namespace morvo::platform
