/*
 * Code under test receives a TrayShellRecorder as its bridge::AppHandle, and the overrides turn
 * requests into counters and lists that the test reads back. The recorder owns the tray: tests
 * arrange and inspect it through fake_tray(), while the code under test reaches the same object
 * through tray().
 */
#pragma once
// Stands in for the desktop shell in the tray tests: records window requests, exit requests and
// emitted events, and hands out an optional fake tray.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/app_handle.h"
#include "platform/tray/fake/fake_tray.h"

namespace morvo::app::testing {

struct EmittedEvent {
  std::string name;
  bridge::Json payload;
  friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

class RecordingEmitter final : public bridge::EventEmitter {
 public:
  void emit_all(std::string_view event, bridge::Json payload) override {
    events.push_back({std::string(event), std::move(payload)});
  }
  std::vector<EmittedEvent> events;
};

class TrayShellRecorder final : public bridge::AppHandle {
 public:
  bridge::StateRegistry& states() override { return states_; }
  bridge::EventEmitter& events() override { return emitter; }
  void show_main_window() override { ++show_calls; }
  void request_exit(int code) override { exit_codes.push_back(code); }
  // Null until set_tray is called, which is how a test gets an app without a tray.
  platform::Tray* tray() override { return tray_.get(); }
  std::span<const std::string> arguments() const override { return arguments_; }

  // Destroys any earlier tray, so a pointer taken from fake_tray() before this call must not be
  // used after it.
  void set_tray(std::unique_ptr<platform::FakeTray> tray) { tray_ = std::move(tray); }
  platform::FakeTray* fake_tray() { return tray_.get(); }

  RecordingEmitter emitter;
  int show_calls = 0;
  std::vector<int> exit_codes;

 private:
  bridge::StateRegistry states_;
  std::unique_ptr<platform::FakeTray> tray_;
  std::vector<std::string> arguments_{"morvo"};
};

}  // namespace morvo::app::testing
