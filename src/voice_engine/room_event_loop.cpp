#include "voice_engine/room_event_loop.h"

#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "async/spawn.h"
#include "audio/audio_constants.h"
#include "voice_engine/participants_state.h"
#include "voice_engine/remote_track_reader.h"

namespace morvo::voice_engine {
namespace {

namespace room = platform::room;

// A remote track published under this name carries soundboard clips: it plays at the
// participant's volume times the sound volume.
constexpr std::string_view kSoundboardTrackName = "soundboard";

// Opens a subscribed audio track's sound, registers the track with the mixer and starts its
// reader. A track whose sound cannot be opened is said on standard error and left out of the
// mixer (an entry would only sit there silent, and an older one of the sid has been replaced).
void start_track(const async::Executor& executor, VoiceSession& session, room::RemoteTrack& track) {
  const std::string sid = track.sid();
  auto stream = track.open_audio_stream(audio::kMixRateHz, 1);
  if (!stream.ok()) {
    session.mixer->remove_playback_track(sid);
    std::fprintf(stderr, "%.*s%s (%s of %s): %s\n", int(kTrackOpenFailedPrefix.size()),
                 kTrackOpenFailedPrefix.data(), sid.c_str(), track.name().c_str(),
                 track.participant_identity().c_str(), stream.error().text.c_str());
    return;
  }
  const auto id = session.mixer->add_playback_track(sid, track.participant_identity(),
                                                    track.name() == kSoundboardTrackName);
  // Started even when the mixer refused the track: it then drains and drops the frames.
  async::spawn(executor, remote_track_reader(std::move(stream.value()), session.mixer, sid, id));
}

}  // namespace

async::Task<void> room_event_loop(std::weak_ptr<VoiceSession> session,
                                  async::Receiver<room::RoomEvent> events) {
  const async::Executor executor = co_await asio::this_coro::executor;
  while (auto event = co_await events.recv()) {
    auto held = session.lock();
    if (!held) co_return;  // the call was let go: nobody to play for or to tell

    bool send_state = true;
    if (auto* subscribed = std::get_if<room::TrackSubscribed>(&*event)) {
      if (subscribed->track && subscribed->track->kind() == room::TrackKind::Audio) {
        start_track(executor, *held, *subscribed->track);
      }
    } else if (auto* unsubscribed = std::get_if<room::TrackUnsubscribed>(&*event)) {
      const std::string sid =
          unsubscribed->track ? unsubscribed->track->sid() : unsubscribed->publication.sid;
      held->mixer->remove_playback_track(sid);
    } else if (std::holds_alternative<room::Reconnecting>(*event)) {
      held->events->send({{"type", "status"}, {"status", "reconnecting"}});
      send_state = false;
    } else if (std::holds_alternative<room::Reconnected>(*event)) {
      held->events->send({{"type", "status"}, {"status", "connected"}});
    } else if (auto* disconnected = std::get_if<room::Disconnected>(&*event)) {
      // Every thread and task of the call sees the flag before the front end hears of the end.
      held->stop.set();
      held->events->send(
          {{"type", "disconnected"},
           {"reason", std::string(room::disconnect_reason_name(disconnected->reason))}});
      co_return;
    }
    if (send_state) co_await emit_participants_state(held);
  }
}

}  // namespace morvo::voice_engine
