#include "platform/audio/linux/process_tree.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace morvo::platform::audio::pulse {

std::optional<int> parent_pid_from_stat(std::string_view stat) {
  // "pid (comm) state ppid ...": comm ends at the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // " S 1234 ..."
  auto skip_blanks = [&rest] {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  };
  skip_blanks();
  if (rest.empty()) return std::nullopt;
  rest.remove_prefix(1);  // the state letter
  skip_blanks();
  int ppid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ppid);
  if (error != std::errc() || end == rest.data() || ppid < 0) return std::nullopt;
  return ppid;
}

bool is_in_process_tree(int pid, int root,
                        const std::function<std::optional<int>(int)>& parent_of) {
  // A chain longer than this is not a process tree but a loop in what /proc reported.
  constexpr int kMaxDepth = 256;
  for (int depth = 0; depth < kMaxDepth && pid > 0; ++depth) {
    if (pid == root) return true;
    if (pid == 1) return false;
    auto parent = parent_of(pid);
    if (!parent || *parent == pid) return false;
    pid = *parent;
  }
  return false;
}

std::optional<int> proc_parent_pid(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parent_pid_from_stat(text);
}

}  // namespace morvo::platform::audio::pulse
