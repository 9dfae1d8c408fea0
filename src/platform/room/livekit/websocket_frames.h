#pragma once

// The reading half of the WebSocket protocol, without a socket: bytes from the server go in,
// whole messages, pings and the close handshake come out. The socket's read loop feeds it what
// it reads and carries out each step; the fuzz target feeds it arbitrary bytes.
//
// Servers never mask and no extension is agreed, so a masked frame or a reserved bit fails the
// connection, as do a fragmented or oversized control frame, a length not in its shortest form,
// a reserved opcode, a continuation outside a message, a new message inside a fragmented one,
// a close frame with a bad code, and a message past kMaxWebSocketMessageBytes (the last with
// "message too big"). Nothing of a failed frame is delivered. Not thread-safe: one reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvo::platform::room::livekit {

inline constexpr std::size_t kMaxWebSocketMessageBytes = 16u << 20;

// Frame opcodes.
enum Opcode : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Close codes this client sends.
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseMessageTooBig = 1009;

struct FrameStep {
  enum class Kind {
    NeedMore,  // no whole frame yet: append more bytes
    Message,   // `payload` is a whole text or binary message
    Ping,      // answer with a pong carrying `payload`
    Close,     // the server closes: answer with a close frame carrying `payload`, then stop
    Failed,    // the connection fails: send a close frame with `close_code`, then stop
  };
  Kind kind = Kind::NeedMore;
  std::string payload;
  std::uint16_t close_code = 0;
};

class FrameReader {
 public:
  void append(std::string_view bytes) { inbound_.append(bytes); }

  // The next step for the bytes appended so far. Pongs are consumed silently. After Close or
  // Failed the reader is done; further calls keep returning the same kind.
  [[nodiscard]] FrameStep next();

  // Bytes appended and not yet taken by a frame.
  [[nodiscard]] std::size_t pending_bytes() const { return inbound_.size(); }

 private:
  std::string inbound_;
  std::string message_;
  bool in_message_ = false;
  bool done_ = false;
  FrameStep last_;
};

}  // namespace morvo::platform::room::livekit
