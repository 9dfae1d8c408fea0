#pragma once
// The "state" event: the call's participant list, the local participant first, then every remote
// participant in the room client's order.
//
//   {"type": "state", "participants": [{"id", "name", "isLocal", "micEnabled", "speaking",
//                                       "attributes"}, ...]}
//
// Local micEnabled: the call's microphone is published and not muted. Remote micEnabled: the
// participant has a microphone track publication that is not muted.

#include <nlohmann/json.hpp>

#include "async/task.h"
#include "platform/room/room.h"
#include "voice_engine/voice_session.h"

namespace morvo::voice_engine {

[[nodiscard]] nlohmann::json participant_json(
    const platform::room::RemoteParticipantInfo& participant);

// Builds and sends one "state" event for the session. Waits for the microphone cell's lock (a
// microphone start in progress delays the event until it is done); holds it only to read it.
[[nodiscard]] async::Task<void> emit_participants_state(SharedVoiceSession session);

}  // namespace morvo::voice_engine
