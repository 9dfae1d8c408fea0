#pragma once

#include <memory>

#include <nlohmann/json.hpp>

namespace morvo::audio {

// The call's sender of events to the front end: one JSON object with a "type" key per call.
// Any thread may send at any time, real-time threads included, so implementations must not
// block for long. A failed delivery (page or channel gone) is swallowed: senders never learn of
// it and carry on.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void send(const nlohmann::json& event) = 0;
};

using SharedEventSink = std::shared_ptr<EventSink>;

}  // namespace morvo::audio
