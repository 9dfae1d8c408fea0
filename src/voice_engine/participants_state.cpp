/*
 * Builds the participant list as JSON and sends it through the session's event channel. The
 * microphone state is read first, under its lock; the local entry and then the remote ones are
 * built from the room after the lock is released.
 */
#include "voice_engine/participants_state.h"

#include <algorithm>
#include <utility>

namespace morvo::voice_engine {

namespace {

nlohmann::json attributes_json(const platform::room::Attributes& attributes) {
  // Starts as an object so that a participant without attributes yields {} and not null.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : attributes) out[key] = value;
  return out;
}

}  // namespace

nlohmann::json participant_json(const platform::room::RemoteParticipantInfo& participant) {
  // One unmuted microphone track is enough, even beside muted ones; with no tracks the result is
  // false.
  const bool mic_enabled =
      std::any_of(participant.tracks.begin(), participant.tracks.end(),
                  [](const platform::room::TrackPublicationInfo& t) {
                    return t.source == platform::room::TrackSource::Microphone && !t.muted;
                  });
  return {{"id", participant.identity},
          {"name", participant.name},
          {"isLocal", false},
          {"micEnabled", mic_enabled},
          {"speaking", participant.speaking},
          {"attributes", attributes_json(participant.attributes)}};
}

async::Task<void> emit_participants_state(SharedVoiceSession session) {
  bool local_mic_enabled = false;
  {
    auto mic = co_await session->mic.lock();
    // has_value() is tested first, because an empty cell has no muted flag to read. The block's
    // end releases the lock before the event is built.
    local_mic_enabled = mic->has_value() && !(*mic)->muted->load();
  }
  auto& local = session->room->local_participant();
  nlohmann::json participants = nlohmann::json::array();
  participants.push_back({{"id", local.identity()},
                          {"name", local.name()},
                          {"isLocal", true},
                          {"micEnabled", local_mic_enabled},
                          {"speaking", local.is_speaking()},
                          {"attributes", attributes_json(local.attributes())}});
  for (const auto& remote : session->room->remote_participants())
    participants.push_back(participant_json(remote));
  session->events->send({{"type", "state"}, {"participants", std::move(participants)}});
}

}  // namespace morvo::voice_engine
