#pragma once
// The coloured_windows helper process as a test fixture: starts it and reads the ids of its
// windows; killing it makes every window vanish at once (they go with its X connection).

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rig/rig_env.h"

namespace morvo::test {

class ColouredWindows {
 public:
  // Specs "WIDTHxHEIGHT+X+Y:RRGGBB:TITLE".
  explicit ColouredWindows(const std::vector<std::string>& specs)
      : wm_ready_(wait_for_window_manager()),
        out_path_(std::string(::testing::TempDir()) + "coloured-windows-" +
                  std::to_string(::getpid()) + "-" + std::to_string(counter()++)),
        process_(argv(specs), out_path_) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && ids_.size() < specs.size()) {
      ids_ = read_ids();
      if (ids_.size() < specs.size()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ColouredWindows() {
    process_.stop(SIGKILL);
    std::remove(out_path_.c_str());
  }

  [[nodiscard]] const std::vector<std::uint64_t>& ids() const { return ids_; }

  // Ends the helper's process (its windows go with its connection).
  void kill() { process_.stop(SIGKILL); }

 private:
  // A rig just started may still be starting its window manager; windows mapped before it
  // runs are managed late.
  static bool wait_for_window_manager() {
    for (int i = 0; i < 200; ++i) {
      if (run_command("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
              .output.find("window id") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
  static std::vector<std::string> argv(const std::vector<std::string>& specs) {
    std::vector<std::string> out{MORVO_WINDOW_HELPER};
    out.insert(out.end(), specs.begin(), specs.end());
    return out;
  }
  std::vector<std::uint64_t> read_ids() const {
    std::ifstream in(out_path_);
    std::vector<std::uint64_t> ids;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line != "destroyed") ids.push_back(std::stoull(line));
    }
    return ids;
  }
  bool wm_ready_;
  std::string out_path_;
  ChildProcess process_;
  std::vector<std::uint64_t> ids_;
};

}  // namespace morvo::test
