/*
 * Records what start-up code asks of the shell so that a test can read it back. Only the event
 * list is locked.
 */
#include "platform/shell/fake/fake_shell_app.h"

namespace morvo::platform::shell {

void FakeShellApp::show_main_window() { ++main_window_shown_; }

void FakeShellApp::request_exit(int code) {
  // The first exit code stands; later requests do not replace it.
  if (!exit_code_) exit_code_ = code;
}

std::string FakeShellApp::create_tray(TraySettings settings) {
  // A scripted failure leaves any earlier tray in place.
  if (tray_error_) return *tray_error_;
  tray_ = std::make_unique<platform::FakeTray>(std::move(settings));
  return {};
}

void FakeShellApp::emit_all(std::string_view event, bridge::Json payload) {
  std::lock_guard lock(emitted_mutex_);
  emitted_.emplace_back(std::string(event), std::move(payload));
}

std::vector<std::pair<std::string, bridge::Json>> FakeShellApp::emitted() const {
  std::lock_guard lock(emitted_mutex_);
  return emitted_;
}

}  // namespace morvo::platform::shell
