#pragma once

// The one reply a microphone thread gives its starter: the device it opened, or why it could
// not open one. A plain (blocking) one-shot channel, because the starter is either the shell's
// main thread or a blocking task; the thread itself never waits on it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace morvo::native_mic {

// The device a microphone thread opened: its display name and sample rate.
struct MicStart {
  std::string name;
  std::uint32_t sample_rate_hz = 0;
};

// A MicStart or the error text of the first open attempt.
using StartResult = std::variant<MicStart, std::string>;

inline constexpr std::string_view kNoMicrophoneFound = "no microphone found";
inline constexpr std::string_view kMicrophoneDidNotStart = "the microphone did not start";

namespace detail {
struct StartReplyState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<StartResult> result;  // guarded by mutex
  bool sender_alive = true;           // guarded by mutex
};
}  // namespace detail

class StartReplySender {
 public:
  explicit StartReplySender(std::shared_ptr<detail::StartReplyState> state)
      : state_(std::move(state)) {}
  StartReplySender(StartReplySender&&) noexcept = default;
  StartReplySender& operator=(StartReplySender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~StartReplySender() { drop(); }

  // Whether the reply is still to be given.
  bool pending() const { return state_ != nullptr; }

  // Gives the reply and uses the sender up; later calls do nothing.
  void send(StartResult result) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->result = std::move(result);
      state_->sender_alive = false;
    }
    state_->changed.notify_all();
    state_.reset();
  }

 private:
  void drop() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::StartReplyState> state_;
};

class StartReplyReceiver {
 public:
  explicit StartReplyReceiver(std::shared_ptr<detail::StartReplyState> state)
      : state_(std::move(state)) {}

  // The reply, or nothing when none came within `timeout` or the sender went away without one.
  std::optional<StartResult> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(
        lock, timeout, [this] { return state_->result.has_value() || !state_->sender_alive; });
    return std::move(state_->result);
  }

 private:
  std::shared_ptr<detail::StartReplyState> state_;
};

inline std::pair<StartReplySender, StartReplyReceiver> start_reply_channel() {
  auto state = std::make_shared<detail::StartReplyState>();
  return {StartReplySender(state), StartReplyReceiver(state)};
}

}  // namespace morvo::native_mic
