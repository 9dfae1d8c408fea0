#pragma once

// Whether a process belongs to a process tree, from /proc: the sound server names the process
// of every stream, and streams of our own process or of any of its descendants (the web
// engine's helper processes) must be told apart from everybody else's.

#include <functional>
#include <optional>
#include <string_view>

namespace morvo::platform::audio::pulse {

// The parent pid in the text of /proc/<pid>/stat; absent when the text is malformed. The
// program name in parentheses may itself contain blanks and parentheses.
[[nodiscard]] std::optional<int> parent_pid_from_stat(std::string_view stat);

// Whether `pid` is `root` or a descendant of it, following `parent_of` (absent: the process is
// gone or unreadable, which ends the walk with false).
[[nodiscard]] bool is_in_process_tree(int pid, int root,
                                      const std::function<std::optional<int>(int)>& parent_of);

// The parent of a running process from /proc; absent when it is gone or unreadable.
[[nodiscard]] std::optional<int> proc_parent_pid(int pid);

}  // namespace morvo::platform::audio::pulse
