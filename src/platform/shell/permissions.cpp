/*
 * Answers permission questions from one fixed table that groups operations in rows, each with a
 * grant for the window "main" and one for "mini". is_permitted walks the rows on each call, and
 * whatever it cannot find is refused.
 */
#include "platform/shell/permissions.h"

#include <string>

namespace morvo::platform::shell {

std::span<const PermissionRow> permission_table() {
  // Built on the first call and kept until the program ends, because the returned span only points
  // into it.
  static const std::vector<PermissionRow> kTable = {
      {"application information", {"shell:app_version"}, true, true},
      {"events", {"shell:emit"}, true, true},
      {"window queries",
       {"shell:window_is_visible", "shell:window_is_minimized", "shell:window_is_focused",
        "shell:window_exists"},
       true,
       true},
      {"window actions",
       {"shell:window_show", "shell:window_hide", "shell:window_unminimize",
        "shell:window_set_focus", "shell:window_close", "shell:window_destroy"},
       true,
       false},
      {"own window actions", {"shell:window_set_size", "shell:window_start_dragging"}, false, true},
      {"web view creation", {"shell:window_create"}, true, false},
      {"notification", {"shell:notification_permission", "shell:notification_notify"}, true, false},
      {"start at login",
       {"shell:autostart_enable", "shell:autostart_disable", "shell:autostart_is_enabled"},
       true,
       false},
      {"opener", {"shell:open_url"}, true, false},
      {"process restart", {"shell:process_restart"}, true, false},
      // Exit is granted to no window: the program ends through its own commands and the tray.
      {"process exit", {"shell:process_exit"}, false, false},
      {"updater",
       {"shell:updater_check", "shell:updater_download_and_install", "shell:updater_download",
        "shell:updater_install"},
       true,
       false},
  };
  return kTable;
}

bool is_permitted(std::string_view window_label, std::string_view operation) {
  const bool main = window_label == "main";
  const bool mini = window_label == "mini";
  // Labels match exactly, so "Main" is refused too.
  if (!main && !mini) return false;
  for (const auto& row : permission_table()) {
    for (const auto op : row.operations) {
      // The first row listing the operation decides. "shell:window_show" gives true for main and
      // false for mini; a second row with the same name would not be reached.
      if (op == operation) return main ? row.main : row.mini;
    }
  }
  return false;
}

std::string permission_denied_text(std::string_view window_label, std::string_view operation) {
  return std::string(operation) + " not allowed for window " + std::string(window_label);
}

}  // namespace morvo::platform::shell
