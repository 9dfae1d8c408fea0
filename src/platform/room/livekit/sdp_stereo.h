// Stereo Opus for chosen sections of a session description.
//
// libwebrtc encodes Opus in stereo only when the other side's description asks for it
// (stereo=1 in the codec's format line); servers answer with their defaults, so a client that
// publishes a two-channel track marks that track's section in the answer it applies.

#pragma once

#include <set>
#include <string>
#include <string_view>

namespace morvo::platform::room::livekit {

// `sdp` with "stereo=1;sprop-stereo=1" on the Opus format line of every audio section whose
// mid is in `mids` (a line is added after the codec's rtpmap when the section has none; an
// earlier stereo setting is replaced). Other sections and line endings are left as they were.
[[nodiscard]] std::string with_opus_stereo(std::string_view sdp, const std::set<std::string>& mids);

}  // namespace morvo::platform::room::livekit
