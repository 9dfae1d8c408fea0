/*
 * Feeds a command its raw body piece by piece, counting the bytes against the announced length
 * until they match.
 */
#include "bridge/body_pieces.h"

#include <string>
#include <utility>

#include "bridge/arguments.h"

namespace morvo::bridge {

BodyPieces::BodyPieces(Bytes whole) : length_(whole.size()), whole_(std::move(whole)) {}

BodyPieces::BodyPieces(BodyStream stream)
    : length_(stream.length), stream_(std::move(stream.pieces)) {}

async::Task<std::optional<Bytes>> BodyPieces::next() {
  // An empty body ends here at once, without yielding an empty piece or waiting on the stream.
  if (received_ == length_) co_return std::nullopt;
  std::optional<Bytes> piece;
  if (whole_) {
    piece = std::move(*whole_);
    whole_.reset();
  } else {
    piece = co_await stream_->recv();
  }
  if (!piece) throw ArgumentError(std::string(kBodyNotAsAnnounced));
  received_ += piece->size();
  co_return piece;
}

}  // namespace morvo::bridge
