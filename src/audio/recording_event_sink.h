#pragma once

#include <mutex>
#include <vector>

#include "audio/event_sink.h"

namespace morvo::audio {

// Stands in for the front end's event channel in tests: keeps every event in send order.
class RecordingEventSink final : public EventSink {
 public:
  void send(const nlohmann::json& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<nlohmann::json> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> events_;
};

}  // namespace morvo::audio
