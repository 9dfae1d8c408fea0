#pragma once

#include <atomic>
#include <memory>

namespace morvo::screen_audio {

// The one signal that ends an audio share: shared by the capture thread, the pump, the room
// watcher and the commands. Set once, never cleared; plain atomic store and load.
class StopFlag {
 public:
  StopFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void set() const { flag_->store(true); }
  [[nodiscard]] bool is_set() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace morvo::screen_audio
