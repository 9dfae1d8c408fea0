#pragma once
// A raw body as a command that streams it takes it: the announced length at once, then the
// pieces in order as the page sends them. A body that came whole is one piece, so the command
// has one path for both.

#include <cstddef>
#include <optional>

#include "async/task.h"
#include "bridge/ipc.h"

namespace morvo::bridge {

class BodyPieces {
 public:
  explicit BodyPieces(Bytes whole);
  explicit BodyPieces(BodyStream stream);

  [[nodiscard]] std::size_t length() const { return length_; }

  // The next piece, or nothing once all `length()` bytes came. Throws ArgumentError with
  // kBodyNotAsAnnounced when the body stops short: end what the pieces fed first (RAII), and let
  // it propagate for the reply.
  [[nodiscard]] async::Task<std::optional<Bytes>> next();

 private:
  std::size_t length_;
  std::size_t received_ = 0;
  std::optional<Bytes> whole_;
  std::optional<async::Receiver<Bytes>> stream_;
};

}  // namespace morvo::bridge
