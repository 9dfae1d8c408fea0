#pragma once

// Helpers for tests that run inside tests/rig/with-rig: the skip rule and child processes.
// A rig test calls MORVO_RIG_OR_SKIP() first. Without the rig (MORVO_RIG unset) it skips with a
// message, unless MORVO_REQUIRE_RIG is set (as the full test script does): then it fails, so a
// run that silently lost its rig cannot pass.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace morvo::test {

inline bool rig_available() {
  const char* rig = std::getenv("MORVO_RIG");
  return rig != nullptr && std::string(rig) == "1";
}

inline bool rig_required() {
  const char* required = std::getenv("MORVO_REQUIRE_RIG");
  return required != nullptr && *required != '\0' && std::string(required) != "0";
}

#define MORVO_RIG_OR_SKIP()                                                                     \
  do {                                                                                          \
    if (!::morvo::test::rig_available()) {                                                      \
      if (::morvo::test::rig_required())                                                        \
        FAIL() << "the rig is required (MORVO_REQUIRE_RIG) but absent";                         \
      GTEST_SKIP() << "no rig: run under tests/rig/with-rig (PulseAudio could not start here)"; \
    }                                                                                           \
  } while (0)

// Waits up to `limit` for `done`, polling.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output
};

// Runs a shell command line written by the test itself (never outside input) and collects its
// standard output.
inline CommandResult run_command(const std::string& command_line) {
  CommandResult result;
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A device's sample format, channels and rate as the sound server itself reports them
// (`pactl list short sinks` or `sources`: "s16le 2ch 48000Hz"): servers differ in what they make
// of the rig's lines (PipeWire's PulseAudio server runs every device in float32 whatever
// `format=` says).
struct DeviceSpec {
  std::string format;  // pactl's name: "s16le", "float32le", ...
  int channels = 0;
  int rate_hz = 0;
};

// `kind`: "sinks" or "sources".
inline std::optional<DeviceSpec> device_spec(const std::string& kind, const std::string& name) {
  const auto listed = run_command("pactl list short " + kind);
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, device, driver, format, channels, rate;
    if (!(fields >> index >> device >> driver >> format >> channels >> rate) || device != name)
      continue;
    DeviceSpec spec;
    spec.format = format;
    spec.channels = std::atoi(channels.c_str());  // "2ch"
    spec.rate_hz = std::atoi(rate.c_str());       // "48000Hz"
    return spec;
  }
  return std::nullopt;
}

// A helper program running beside the test (paplay, parecord). Ended by its pid; the destructor
// kills it if the test did not stop it.
class ChildProcess {
 public:
  // `stdout_path`, when given, receives the program's standard output (and `stderr_path` its
  // standard error); `env` entries ("NAME=value") are added to the inherited environment.
  explicit ChildProcess(std::vector<std::string> argv, const std::string& stdout_path = {},
                        const std::vector<std::string>& env = {},
                        const std::string& stderr_path = {}) {
    // Unflushed output would otherwise be written twice: once by the child when it reopens stdout.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that crashes or is killed must not leave its helper holding ctest's output pipe.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!stdout_path.empty()) {
        if (std::freopen(stdout_path.c_str(), "wb", stdout) == nullptr) ::_exit(127);
      }
      if (!stderr_path.empty()) {
        if (std::freopen(stderr_path.c_str(), "wb", stderr) == nullptr) ::_exit(127);
      }
      for (const auto& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> args;
      for (auto& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) stop(SIGKILL);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }

  // Sends `signal` (when still running) and waits; returns the exit code, or -1 when the
  // process died of a signal.
  int stop(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    return wait();
  }

  // Waits for the process to end by itself.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace morvo::test
