#pragma once
// The tray icon "main" seen from the pages: its settings at start, tray_update, and what menu
// clicks and icon clicks do. All of it runs on the main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tray_entry.h"
#include "platform/tray/tray.h"

namespace morvo::bridge {
class AppHandle;
}

namespace morvo::app {

inline constexpr std::string_view kMainTrayId = "main";
inline constexpr std::string_view kTrayActionEvent = "tray-action";

// One menu line per entry, in order: empty id -> separator; checked present -> check item;
// otherwise a plain item.
platform::TrayMenu build_tray_menu(const std::vector<Entry>& entries);

// Arguments of the tray_update command; an absent one leaves that property unchanged.
struct TrayUpdateArgs {
  std::optional<std::string> state;  // call-state name for render_tray_icon
  std::optional<std::string> tooltip;
  std::optional<std::vector<Entry>> entries;
};

// Sets picture, then tooltip, then menu on app.tray(); the first failure stops the rest and is
// returned (what was set before it stays set). Without a tray it does nothing and succeeds.
platform::TrayStatus tray_update(bridge::AppHandle& app, const TrayUpdateArgs& args);

// Menu click: "open" shows the main window, "quit" asks for exit code 0, any other id goes to
// every page as "tray-action" with the id as a JSON string.
void on_tray_menu_event(bridge::AppHandle& app, std::string_view item_id);
void emit_tray_action(bridge::AppHandle& app, std::string_view item_id);

// Icon event: a left-button release of a click shows the main window; all else is ignored.
void on_tray_icon_event(bridge::AppHandle& app, const platform::TrayIconEvent& event);

// What the setup hook creates the tray "main" with: the "idle" picture, tooltip "Morvo", the
// menu "open" ("Morvo") / separator / "quit" ("Quit"), no menu on left click, and handlers that
// call on_tray_menu_event / on_tray_icon_event with `app` (which must outlive the tray).
platform::TraySettings main_tray_settings(bridge::AppHandle& app);

}  // namespace morvo::app
