/*
 * Holds the permission table against a second list of grants written by hand. One test asks
 * is_permitted for each listed operation and several window labels, the next requires the table
 * and the list to name the same operations, and the last asks for names in neither. A change to
 * the table therefore needs the same change in kExpected.
 */
#include "platform/shell/permissions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace morvo::platform::shell {
namespace {

// The grants written out once more, operation by operation: main window, mini window.
struct Grant {
  std::string_view operation;
  bool main;
  bool mini;
};

// An operation granted to neither window still needs its row, as shell:process_exit has, because
// the two sets of names must be equal.
constexpr Grant kExpected[] = {
    {"shell:app_version", true, true},
    {"shell:emit", true, true},
    {"shell:window_is_visible", true, true},
    {"shell:window_is_minimized", true, true},
    {"shell:window_is_focused", true, true},
    {"shell:window_exists", true, true},
    {"shell:window_show", true, false},
    {"shell:window_hide", true, false},
    {"shell:window_unminimize", true, false},
    {"shell:window_set_focus", true, false},
    {"shell:window_close", true, false},
    {"shell:window_destroy", true, false},
    {"shell:window_set_size", false, true},
    {"shell:window_start_dragging", false, true},
    {"shell:window_create", true, false},
    {"shell:notification_permission", true, false},
    {"shell:notification_notify", true, false},
    {"shell:autostart_enable", true, false},
    {"shell:autostart_disable", true, false},
    {"shell:autostart_is_enabled", true, false},
    {"shell:open_url", true, false},
    {"shell:process_restart", true, false},
    {"shell:process_exit", false, false},
    {"shell:updater_check", true, false},
    {"shell:updater_download_and_install", true, false},
    {"shell:updater_download", true, false},
    {"shell:updater_install", true, false},
};

TEST(Permissions, EveryOperationForMainMiniAndUnknownWindows) {
  for (const auto& grant : kExpected) {
    EXPECT_EQ(is_permitted("main", grant.operation), grant.main) << grant.operation;
    EXPECT_EQ(is_permitted("mini", grant.operation), grant.mini) << grant.operation;
    // Labels have to match exactly: another letter case, a trailing space or a longer name that
    // starts with "mini" gets nothing.
    for (std::string_view label : {"", "other", "Main", "main ", "mini2"}) {
      EXPECT_FALSE(is_permitted(label, grant.operation))
          << grant.operation << " for '" << label << "'";
    }
  }
}

TEST(Permissions, EveryRowOfTheTableIsCoveredAndNoOperationIsListedTwice) {
  std::set<std::string_view> expected;
  for (const auto& grant : kExpected) expected.insert(grant.operation);
  std::set<std::string_view> listed;
  for (const auto& row : permission_table()) {
    EXPECT_FALSE(row.operations.empty()) << row.area;
    for (const auto op : row.operations) {
      // The set spans all rows, so an operation repeated in a different area is caught as well as
      // one repeated within its own.
      EXPECT_TRUE(listed.insert(op).second) << op << " listed twice";
      EXPECT_TRUE(expected.count(op)) << op << " has no expectation";
    }
  }
  // The loop has already named operations without an expectation; this also catches an expectation
  // that no row of the table lists.
  EXPECT_EQ(listed, expected);
}

TEST(Permissions, UnknownOperationsAndCommandsAreNotGrantedByTheTable) {
  // "window_show" is a granted operation without its "shell:" prefix, so the prefix has to be part
  // of the match.
  for (std::string_view op :
       {"shell:window_set_always_on_top", "shell:nope", "window_show", "voice_connect", ""}) {
    EXPECT_FALSE(is_permitted("main", op)) << op;
    EXPECT_FALSE(is_permitted("mini", op)) << op;
  }
}

}  // namespace
}  // namespace morvo::platform::shell
