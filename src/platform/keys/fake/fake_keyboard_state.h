#pragma once
// A keyboard whose keys a test presses and releases. Presses become visible at the next
// refresh, as with a real snapshot. Any thread may press; refresh/is_down belong to the poller.

#include <mutex>
#include <set>

#include "platform/keys/keys.h"

namespace morvo::platform {

class FakeKeyboardState final : public KeyboardState {
 public:
  void press(int virtual_key) {
    std::lock_guard lock(mutex_);
    held_.insert(virtual_key);
  }
  void release(int virtual_key) {
    std::lock_guard lock(mutex_);
    held_.erase(virtual_key);
  }
  // While lost, refresh fails and every key reads as up.
  void set_lost(bool lost) {
    std::lock_guard lock(mutex_);
    lost_ = lost;
  }
  int refreshes() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
  }

  bool refresh() override {
    std::lock_guard lock(mutex_);
    ++refreshes_;
    snapshot_ = lost_ ? std::set<int>{} : held_;
    return !lost_;
  }
  bool is_down(int virtual_key) const override {
    std::lock_guard lock(mutex_);
    return snapshot_.count(virtual_key) > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::set<int> held_, snapshot_;
  bool lost_ = false;
  int refreshes_ = 0;
};

}  // namespace morvo::platform
