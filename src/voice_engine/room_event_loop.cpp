#include "voice_engine/room_event_loop.h"

#include <variant>

#include <nlohmann/json.hpp>

namespace morvo::voice_engine {

// Until the playback side's loop lands (tracks, status and state events), the loop only ends the
// call when the room reports it over.
rt::Task<void> room_event_loop(std::weak_ptr<VoiceSession> session, rt::Receiver<platform::room::RoomEvent> events) {
  while (auto event = co_await events.recv()) {
    auto* disconnected = std::get_if<platform::room::Disconnected>(&*event);
    if (disconnected == nullptr) continue;
    if (auto held = session.lock()) {
      held->stop.set();
      held->events->send({{"type", "disconnected"},
                          {"reason", std::string(platform::room::disconnect_reason_name(disconnected->reason))}});
    }
    co_return;
  }
}

}  // namespace morvo::voice_engine
