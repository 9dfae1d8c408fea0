#pragma once
// The media server stand-in (tests/sfu, Node, loopback only) as a child process of a benchmark:
// started on a free port, its address read from the first line it prints; tokens from its
// token script. It dies with the benchmark in any case.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace morvo::bench {

class StandInProcess {
 public:
  explicit StandInProcess(std::string sfu_dir) : dir_(std::move(sfu_dir)) {
    int out[2] = {-1, -1};
    if (::pipe(out) != 0) return;
    std::fflush(stdout);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], 1);
      ::close(out[0]);
      const std::string main_js = dir_ + "/src/main.js";
      ::execlp("node", "node", main_js.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(out[0]);
      return;
    }
    // Kept open while the server runs: a closed pipe would fail its later writes.
    out_ = ::fdopen(out[0], "r");
    char line[1024];
    if (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) {
      const auto info = nlohmann::json::parse(line, nullptr, false);
      if (info.is_object() && info.contains("url")) url_ = info["url"].get<std::string>();
    }
  }
  ~StandInProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  [[nodiscard]] const std::string& url() const { return url_; }

  // A token for `identity` in `room`; empty when the script fails.
  [[nodiscard]] std::string token(const std::string& identity, const std::string& room) const {
    const std::string command =
        "node '" + dir_ + "/src/token_cli.js' '" + identity + "' '" + room + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, n);
    ::pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string url_;
};

}  // namespace morvo::bench
