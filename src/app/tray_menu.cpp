/*
 * Connects the tray to the pages and the main window. Entries from a page become menu lines in
 * build_tray_menu, which also builds the start-up menu, and tray_update applies them to the
 * existing tray. In the other direction, the handlers installed by main_tray_settings pass clicks
 * to on_tray_menu_event and on_tray_icon_event, which act on the application or notify the pages.
 */
#include "app/tray_menu.h"

#include "app/tray_icon.h"
#include "bridge/app_handle.h"

namespace morvo::app {
namespace {

// These two ids are reserved: a page entry that uses one triggers the built-in action, and its
// click is not emitted to the pages.
constexpr std::string_view kOpenId = "open";
constexpr std::string_view kQuitId = "quit";

}  // namespace

platform::TrayMenu build_tray_menu(const std::vector<Entry>& entries) {
  using Line = platform::TrayMenuLine;
  platform::TrayMenu menu;
  menu.lines.reserve(entries.size());
  for (const Entry& entry : entries) {
    Line line;
    if (entry.id.empty()) {
      line.kind = Line::Kind::Separator;
    } else {
      // Tests whether `checked` is present, not its value: an entry with false is still a check
      // item, shown unchecked.
      line.kind = entry.checked ? Line::Kind::CheckItem : Line::Kind::Item;
      line.id = entry.id;
      line.label = entry.label;
      line.enabled = entry.enabled;
      line.checked = entry.checked.value_or(false);
    }
    menu.lines.push_back(std::move(line));
  }
  return menu;
}

platform::TrayStatus tray_update(bridge::AppHandle& app, const TrayUpdateArgs& args) {
  platform::Tray* tray = app.tray();
  if (tray == nullptr) return platform::TrayStatus::success();
  if (args.state) {
    if (auto status = tray->set_icon(render_tray_icon(*args.state)); !status.ok()) return status;
  }
  if (args.tooltip) {
    if (auto status = tray->set_tooltip(*args.tooltip); !status.ok()) return status;
  }
  if (args.entries) {
    if (auto status = tray->set_menu(build_tray_menu(*args.entries)); !status.ok()) return status;
  }
  return platform::TrayStatus::success();
}

void emit_tray_action(bridge::AppHandle& app, std::string_view item_id) {
  app.events().emit_all(kTrayActionEvent, nlohmann::json(std::string(item_id)));
}

void on_tray_menu_event(bridge::AppHandle& app, std::string_view item_id) {
  if (item_id == kOpenId) {
    app.show_main_window();
  } else if (item_id == kQuitId) {
    app.request_exit(0);
  } else {
    emit_tray_action(app, item_id);
  }
}

void on_tray_icon_event(bridge::AppHandle& app, const platform::TrayIconEvent& event) {
  using Event = platform::TrayIconEvent;
  // A click can report both button states; reacting to the release alone avoids showing the window
  // twice.
  if (event.kind == Event::Kind::Click && event.button == Event::Button::Left &&
      event.state == Event::ButtonState::Up) {
    app.show_main_window();
  }
}

platform::TraySettings main_tray_settings(bridge::AppHandle& app) {
  platform::TraySettings settings;
  settings.id = std::string(kMainTrayId);
  settings.icon = render_tray_icon("idle");
  settings.tooltip = "Morvo";
  settings.menu = build_tray_menu({
      Entry{.id = std::string(kOpenId), .label = "Morvo"},
      Entry{.id = "", .label = ""},
      Entry{.id = std::string(kQuitId), .label = "Quit"},
  });
  // Left click is already taken by on_tray_icon_event, which opens the window.
  settings.menu_on_left_click = false;
  settings.handlers.on_menu_click = [&app](std::string_view id) { on_tray_menu_event(app, id); };
  settings.handlers.on_icon_event = [&app](const platform::TrayIconEvent& event) {
    on_tray_icon_event(app, event);
  };
  return settings;
}

}  // namespace morvo::app
