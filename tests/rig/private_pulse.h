#pragma once

// A sound server of the test's own (tests/rig/sound-server: PulseAudio, or PipeWire when
// MORVO_SOUND_SERVER says so), with the rig's devices (tests/rig/rig.pa: sink
// "Test_Speakers" = spk, sink "Mic_Feed" = micfeed, source "Virtual_Mic" = vmic fed by micfeed,
// spk and vmic the defaults). Tests that play into the microphone, listen to a sink monitor or
// load and unload devices use one, so that tests running in parallel under the shared rig never
// hear each other or see each other's devices. start() points PULSE_SERVER of this process (and
// of every program it starts later) at the private daemon.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "rig/rig_env.h"

namespace morvo::test {

class PrivatePulse {
 public:
  PrivatePulse() = default;
  ~PrivatePulse() {
    if (daemon_) daemon_->stop(SIGTERM);
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // Starts the daemon and waits until it answers; the text says why not when it fails.
  [[nodiscard]] std::string start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvo-pulse.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return "cannot make a directory for the sound server";
    dir_ = pattern;
    // The rig's own server choice (MORVO_SOUND_SERVER) is inherited by the script.
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{std::string(MORVO_RIG_DIR) + "/sound-server", dir_.string()},
        (dir_ / "pulse.out").string(),
        // No session bus: the rig's own daemon already holds the server's bus name there.
        std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                 (dir_ / "no-bus").string()},
        (dir_ / "pulse.log").string());
    server_ = "unix:" + (dir_ / "native").string();
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
    for (int i = 0; i < 600; ++i) {  // up to 15 s on a loaded machine
      if (run_command("pactl info >/dev/null 2>&1").exit_code == 0) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::ifstream log(dir_ / "pulse.log");
    std::stringstream why;
    why << log.rdbuf();
    return "the private sound server did not start: " + why.str();
  }

  [[nodiscard]] const std::string& server() const { return server_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string server_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace morvo::test
