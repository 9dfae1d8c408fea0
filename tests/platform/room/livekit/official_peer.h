#pragma once

// LiveKit's own Node SDK as a participant beside a test: tests/sfu/peer/official_peer.js runs as
// a child process whose standard input and output are one socket of ours. Requests are JSON
// lines with an id; the answer is the line carrying the same id (the SDK's own log lines on the
// same output are skipped). Ending our side of the socket makes the peer leave and exit; it is
// killed when it does not, and dies with the test process in any case.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvo::test {

class OfficialPeer {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the peer on the room that `token` names; joined() tells whether it got in.
  OfficialPeer(const std::string& url, const std::string& token) {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    std::vector<std::string> argv = {
        "node", std::string(MORVO_SOURCE_DIR) + "/tests/sfu/peer/official_peer.js", url, token};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::dup2(fds[1], 0) < 0 || ::dup2(fds[1], 1) < 0) ::_exit(127);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
    if (pid_ < 0) return;
    const auto first = answer_to(0, Clock::now() + std::chrono::seconds(20));
    joined_ = first && first->value("ok", false);
  }

  ~OfficialPeer() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
    if (pid_ > 0) {
      // It leaves the room and exits on its own; a peer that hangs is killed.
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (fd_ >= 0) ::close(fd_);
  }
  OfficialPeer(const OfficialPeer&) = delete;
  OfficialPeer& operator=(const OfficialPeer&) = delete;

  [[nodiscard]] bool joined() const { return joined_; }

  // Sends `request` (its "cmd" and arguments) and returns the answer; on no answer within
  // `limit`, an answer with ok false.
  nlohmann::json request(nlohmann::json request,
                         std::chrono::seconds limit = std::chrono::seconds(20)) {
    const int id = next_id_++;
    request["id"] = id;
    const std::string line = request.dump() + "\n";
    if (fd_ < 0 ||
        ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      return {{"ok", false}, {"error", "the peer is gone"}};
    }
    auto answer = answer_to(id, Clock::now() + limit);
    if (!answer) return {{"ok", false}, {"error", "the peer did not answer in time"}};
    return *answer;
  }

  // Asks for the peer's state until `holds` is true of it; the last state seen otherwise.
  std::pair<bool, nlohmann::json> state_until(
      const std::function<bool(const nlohmann::json&)>& holds,
      std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto deadline = Clock::now() + limit;
    nlohmann::json state;
    for (;;) {
      state = request({{"cmd", "state"}});
      if (state.value("ok", false) && holds(state)) return {true, state};
      if (Clock::now() > deadline) return {false, state};
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  std::optional<nlohmann::json> answer_to(int id, Clock::time_point deadline) {
    std::string line;
    while (read_line(line, deadline)) {
      if (line.rfind("{\"id\":", 0) != 0) continue;  // the SDK's own logging
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded() && parsed.value("id", -1) == id) return parsed;
    }
    return std::nullopt;
  }

  bool read_line(std::string& line, Clock::time_point deadline) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || fd_ < 0) return false;
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;  // the peer ended
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool joined_ = false;
  int next_id_ = 1;
  std::string buffer_;
};

}  // namespace morvo::test
