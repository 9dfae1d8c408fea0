#pragma once
// Which shell operations each web view may call. A call is checked against the window label of
// the view it came from, never against a label the page supplies. The program's own commands
// are not governed by this table: every view may invoke them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::platform::shell {

// One line of the grant table: a group of operations and whether each window may call them.
struct PermissionRow {
  std::string_view area;
  std::vector<std::string_view> operations;  // the page's "shell:*" names
  bool main = false;
  bool mini = false;
};

[[nodiscard]] std::span<const PermissionRow> permission_table();

// Whether the view in window `window_label` may call `operation`. Unknown windows and unknown
// operations are refused.
[[nodiscard]] bool is_permitted(std::string_view window_label, std::string_view operation);

// The error text of a refused operation.
[[nodiscard]] std::string permission_denied_text(std::string_view window_label,
                                                 std::string_view operation);

}  // namespace morvo::platform::shell
