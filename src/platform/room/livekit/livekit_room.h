#pragma once

// The LiveKit room over its signalling socket: joining, the event stream, participants,
// attributes, pings, resume after a lost socket (or a full rejoin when the server asks for
// one), server leaves and close. Its peer connections and tracks are the media side's
// (room_media.h); publishing fails with kMediaUnavailableText when the engine cannot send.
//
// One driver task per room owns the socket's reading side, and a clock task of its own sends the
// pings (cutting the socket when the pongs stop); the public methods take the room's mutex only
// for short state changes and never wait while holding it.

#include <memory>
#include <string>

#include "async/task.h"
#include "platform/room/room.h"

namespace morvo::platform::room::livekit {

inline constexpr std::string_view kMediaUnavailableText = "this build cannot send media yet";

// The signalling URL's query for a join (or, with a participant sid, a resume).
[[nodiscard]] std::string signal_target(const std::string& token, const RoomOptions& options,
                                        const std::string& resume_sid = {});

// Joins the room; the room's loops run on `io`.
[[nodiscard]] async::Task<RoomResult<Connection>> connect_signalling_room(async::Executor io,
                                                                          std::string url,
                                                                          std::string token,
                                                                          RoomOptions options);

}  // namespace morvo::platform::room::livekit
