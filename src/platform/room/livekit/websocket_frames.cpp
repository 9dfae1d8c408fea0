#include "platform/room/livekit/websocket_frames.h"

#include <utility>

namespace morvo::platform::room::livekit {

namespace {

constexpr std::size_t kMaxControlPayload = 125;

// Whether a close code may appear in a close frame: the defined and registered ones and those
// for applications. 1005, 1006 and 1015 stand for "no code", "no close frame" and "TLS failed"
// and are never sent; below 1000 and 1016..2999 nothing is defined.
bool valid_close_code(unsigned code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

FrameStep failed(std::uint16_t code) { return {FrameStep::Kind::Failed, {}, code}; }

}  // namespace

FrameStep FrameReader::next() {
  if (done_) return last_;
  for (;;) {
    if (inbound_.size() < 2) return {};
    const auto b0 = static_cast<std::uint8_t>(inbound_[0]);
    const auto b1 = static_cast<std::uint8_t>(inbound_[1]);
    const bool fin = (b0 & 0x80) != 0;
    const std::uint8_t opcode = b0 & 0x0F;
    const bool control = (opcode & 0x08) != 0;
    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7F;
    FrameStep step;
    if ((b1 & 0x80) != 0 || (b0 & 0x70) != 0 ||
        (control && (!fin || length > kMaxControlPayload))) {
      step = failed(kCloseProtocolError);
    } else if (length == 126) {
      header = 4;
      if (inbound_.size() < header) return {};
      length = (std::uint64_t{static_cast<std::uint8_t>(inbound_[2])} << 8) |
               static_cast<std::uint8_t>(inbound_[3]);
      // The length must take the shortest form that holds it.
      if (length < 126) step = failed(kCloseProtocolError);
    } else if (length == 127) {
      header = 10;
      if (inbound_.size() < header) return {};
      length = 0;
      for (std::size_t i = 2; i < 10; ++i)
        length = (length << 8) | static_cast<std::uint8_t>(inbound_[i]);
      if (length <= 0xFFFF || (length >> 63) != 0) step = failed(kCloseProtocolError);
    }
    if (step.kind == FrameStep::Kind::NeedMore &&
        (length > kMaxWebSocketMessageBytes ||
         message_.size() + length > kMaxWebSocketMessageBytes)) {
      step = failed(kCloseMessageTooBig);
    }
    if (step.kind == FrameStep::Kind::Failed) {
      done_ = true;
      last_ = step;
      return step;
    }
    if (inbound_.size() - header < length) return {};
    std::string payload = inbound_.substr(header, length);
    inbound_.erase(0, header + length);

    if (opcode == kPing) return {FrameStep::Kind::Ping, std::move(payload)};
    if (opcode == kPong) continue;
    if (opcode == kClose) {
      // No payload, or a valid code and an optional reason. The answer carries the code back.
      if (payload.size() == 1 ||
          (payload.size() >= 2 &&
           !valid_close_code((unsigned{static_cast<std::uint8_t>(payload[0])} << 8) |
                             static_cast<std::uint8_t>(payload[1])))) {
        step = failed(kCloseProtocolError);
      } else {
        step = {FrameStep::Kind::Close, payload.substr(0, 2)};
      }
      done_ = true;
      last_ = step;
      return step;
    }
    if (opcode == kText || opcode == kBinary) {
      if (in_message_) {  // a new message inside a fragmented one
        done_ = true;
        last_ = failed(kCloseProtocolError);
        return last_;
      }
      message_ = std::move(payload);
      in_message_ = true;
    } else if (opcode == kContinuation) {
      if (!in_message_) {
        done_ = true;
        last_ = failed(kCloseProtocolError);
        return last_;
      }
      message_ += payload;
    } else {  // a reserved opcode
      done_ = true;
      last_ = failed(kCloseProtocolError);
      return last_;
    }
    if (fin) {
      in_message_ = false;
      return {FrameStep::Kind::Message, std::exchange(message_, {})};
    }
  }
}

}  // namespace morvo::platform::room::livekit
