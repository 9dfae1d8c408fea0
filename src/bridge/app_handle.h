#pragma once
// What the program's own code asks of the desktop shell. The Qt shell implements it; tests use
// a fake. Every method may be called from any thread: the shell moves window work onto the main
// thread itself and never blocks the caller on it.

#include <span>
#include <string>

#include "bridge/ipc.h"
#include "bridge/state_registry.h"

namespace morvo::platform {
class Tray;
}

namespace morvo::bridge {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual StateRegistry& states() = 0;
  virtual EventEmitter& events() = 0;

  // Shows, unminimizes and focuses the window "main"; each failure is ignored.
  virtual void show_main_window() = 0;

  // Ends the event loop with this exit code; the exit path (voice shutdown) follows.
  virtual void request_exit(int code) = 0;

  // The tray icon "main", or null when it could not be created. Main thread only.
  virtual platform::Tray* tray() = 0;

  // The process's command line, program path included.
  virtual std::span<const std::string> arguments() const = 0;
};

}  // namespace morvo::bridge
