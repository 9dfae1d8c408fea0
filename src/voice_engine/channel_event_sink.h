#pragma once
// The call's EventSink over the page's onEvent channel. Sending never waits and never fails as
// seen from the sender: a page or channel that is gone drops the event.

#include <memory>

#include "audio/event_sink.h"
#include "bridge/ipc.h"

namespace morvo::voice_engine {

class ChannelEventSink final : public audio::EventSink {
 public:
  explicit ChannelEventSink(std::shared_ptr<bridge::Channel> channel)
      : channel_(std::move(channel)) {}
  void send(const nlohmann::json& event) override {
    try {
      channel_->send(event);
    } catch (...) {  // NOLINT(bugprone-empty-catch)
      // A broken delivery must never reach the real-time sender.
    }
  }

 private:
  const std::shared_ptr<bridge::Channel> channel_;
};

}  // namespace morvo::voice_engine
