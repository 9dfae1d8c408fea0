/*
 * Turns a disconnect reason into its text and allocates zero-filled I420 pictures; neither
 * function keeps state between calls.
 */
#include "platform/room/room.h"

namespace morvo::platform::room {

// The views point at string literals, so they stay valid for the whole run and callers need not
// copy them.
std::string_view disconnect_reason_name(DisconnectReason reason) {
  switch (reason) {
    case DisconnectReason::UnknownReason:
      return "UnknownReason";
    case DisconnectReason::ClientInitiated:
      return "ClientInitiated";
    case DisconnectReason::DuplicateIdentity:
      return "DuplicateIdentity";
    case DisconnectReason::ServerShutdown:
      return "ServerShutdown";
    case DisconnectReason::ParticipantRemoved:
      return "ParticipantRemoved";
    case DisconnectReason::RoomDeleted:
      return "RoomDeleted";
    case DisconnectReason::StateMismatch:
      return "StateMismatch";
    case DisconnectReason::JoinFailure:
      return "JoinFailure";
    case DisconnectReason::Migration:
      return "Migration";
    case DisconnectReason::SignalClose:
      return "SignalClose";
    case DisconnectReason::RoomClosed:
      return "RoomClosed";
    case DisconnectReason::UserUnavailable:
      return "UserUnavailable";
    case DisconnectReason::UserRejected:
      return "UserRejected";
    case DisconnectReason::SipTrunkFailure:
      return "SipTrunkFailure";
    case DisconnectReason::ConnectionTimeout:
      return "ConnectionTimeout";
    case DisconnectReason::MediaFailure:
      return "MediaFailure";
    case DisconnectReason::AgentError:
      return "AgentError";
  }
  // Reached only by a value that matches no enumerator, such as a cast integer.
  return "UnknownReason";
}

I420Frame I420Frame::allocate(std::uint32_t width, std::uint32_t height) {
  I420Frame frame;
  frame.width = width;
  frame.height = height;
  frame.stride_y = width;
  // Rounds up so an odd last column still has a chroma sample: width 5 gives 3.
  frame.stride_u = (width + 1) / 2;
  frame.stride_v = (width + 1) / 2;
  const std::size_t chroma_height = (static_cast<std::size_t>(height) + 1) / 2;
  // Widening before multiplying keeps the size out of 32-bit arithmetic. A 5x3 picture gets 15
  // luma bytes and 3 * 2 = 6 in each chroma plane. Zero chroma is not neutral grey (128), so fill
  // all planes before showing it.
  frame.data_y.assign(static_cast<std::size_t>(frame.stride_y) * height, 0);
  frame.data_u.assign(static_cast<std::size_t>(frame.stride_u) * chroma_height, 0);
  frame.data_v.assign(static_cast<std::size_t>(frame.stride_v) * chroma_height, 0);
  return frame;
}

}  // namespace morvo::platform::room
