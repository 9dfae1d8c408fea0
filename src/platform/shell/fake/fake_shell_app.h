#pragma once
// A scriptable stand-in for the running desktop shell, for tests of the start-up code: keeps
// the managed states, records events, window requests and exit requests, and creates a
// FakeTray (or fails to, with the text it was given), like the Qt shell does.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/shell.h"
#include "platform/tray/fake/fake_tray.h"

namespace morvo::platform::shell {

class FakeShellApp final : public ShellApp, public bridge::EventEmitter {
 public:
  explicit FakeShellApp(std::vector<std::string> arguments = {"morvo"})
      : arguments_(std::move(arguments)) {}

  // ShellApp / AppHandle
  bridge::StateRegistry& states() override { return states_; }
  bridge::EventEmitter& events() override { return *this; }
  void show_main_window() override;
  void request_exit(int code) override;
  platform::Tray* tray() override { return tray_.get(); }
  std::span<const std::string> arguments() const override { return arguments_; }
  std::string create_tray(TraySettings settings) override;

  // EventEmitter: any thread.
  void emit_all(std::string_view event, bridge::Json payload) override;

  // Scripting.
  void fail_tray_creation(std::string error_text) { tray_error_ = std::move(error_text); }

  // What happened.
  [[nodiscard]] int main_window_shown() const { return main_window_shown_; }
  [[nodiscard]] std::optional<int> exit_code() const { return exit_code_; }
  [[nodiscard]] platform::FakeTray* fake_tray() { return tray_.get(); }
  [[nodiscard]] std::vector<std::pair<std::string, bridge::Json>> emitted() const;

 private:
  std::vector<std::string> arguments_;
  bridge::StateRegistry states_;
  std::unique_ptr<platform::FakeTray> tray_;
  std::optional<std::string> tray_error_;
  int main_window_shown_ = 0;
  std::optional<int> exit_code_;
  mutable std::mutex emitted_mutex_;
  std::vector<std::pair<std::string, bridge::Json>> emitted_;
};

}  // namespace morvo::platform::shell
