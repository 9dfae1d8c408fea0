#pragma once
// A process list that returns the names a test gives it, in that order.

#include <mutex>
#include <string>
#include <vector>

#include "platform/processes/processes.h"

namespace morvo::platform {

class FakeProcessList final : public ProcessList {
 public:
  explicit FakeProcessList(std::vector<std::string> names = {}) : names_(std::move(names)) {}

  void set(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
  }
  int snapshots() const {
    std::lock_guard lock(mutex_);
    return snapshots_;
  }

  std::vector<std::string> snapshot_names() override {
    std::lock_guard lock(mutex_);
    ++snapshots_;
    return names_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  int snapshots_ = 0;
};

}  // namespace morvo::platform
