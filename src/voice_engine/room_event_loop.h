#pragma once
// The call's room event loop: one task per call that consumes the room's event stream until it
// ends (the room was closed or released) or the room reports Disconnected, in which case it sets
// the call's stop flag before it tells the front end.
//
// It holds the session only weakly, per event: a room whose close never completes keeps its
// event stream open, and a strong hold here would then keep the session (and the call's hold on
// the process settings) alive for ever after the teardown let it go.

#include <memory>
#include <string_view>

#include "async/channel.h"
#include "async/task.h"
#include "platform/room/room.h"
#include "voice_engine/voice_session.h"

namespace morvo::voice_engine {

// The start of the standard-error line for a subscribed track whose sound cannot be opened; the
// track's sid, name, participant and the room client's text follow.
inline constexpr std::string_view kTrackOpenFailedPrefix = "voice playback: cannot open track ";

[[nodiscard]] async::Task<void> room_event_loop(std::weak_ptr<VoiceSession> session,
                                                async::Receiver<platform::room::RoomEvent> events);

}  // namespace morvo::voice_engine
