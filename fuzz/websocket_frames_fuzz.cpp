// The WebSocket frame reader fed whatever a server (or anyone on the path of a ws:// socket)
// sends, cut into reads at the points the first bytes choose.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "platform/room/livekit/websocket_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvo::fuzz::check;
  using morvo::platform::room::livekit::FrameReader;
  using morvo::platform::room::livekit::FrameStep;
  using morvo::platform::room::livekit::kMaxWebSocketMessageBytes;
  if (size == 0) return 0;
  // The first byte sets the read size (1..256 bytes), as a socket delivers in pieces.
  const std::size_t chunk = std::size_t{data[0]} + 1;
  std::string_view rest = morvo::fuzz::as_text(data + 1, size - 1);
  FrameReader reader;
  for (;;) {
    const FrameStep step = reader.next();
    switch (step.kind) {
      case FrameStep::Kind::NeedMore:
        if (rest.empty()) return 0;
        reader.append(rest.substr(0, chunk));
        rest.remove_prefix(std::min(chunk, rest.size()));
        break;
      case FrameStep::Kind::Message:
        check(step.payload.size() <= kMaxWebSocketMessageBytes, "messages stay under the cap");
        break;
      case FrameStep::Kind::Ping:
        check(step.payload.size() <= 125, "a ping carries at most 125 bytes");
        break;
      case FrameStep::Kind::Close:
        check(step.payload.size() == 0 || step.payload.size() == 2, "a close answer is a code");
        check(reader.next().kind == FrameStep::Kind::Close, "the reader stays closed");
        return 0;
      case FrameStep::Kind::Failed:
        check(step.close_code == 1002 || step.close_code == 1009, "a failure has a close code");
        check(reader.next().kind == FrameStep::Kind::Failed, "the reader stays failed");
        return 0;
    }
  }
}
