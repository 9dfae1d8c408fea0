/*
 * Turns a clip's arriving bytes into samples in a fixed buffer, storing the samples before the
 * count that covers them.
 */
#include "voice_engine/soundboard_clip.h"

#include <utility>

namespace morvo::voice_engine {

namespace {

std::int16_t sample_of(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

// Not zeroed: only written samples are ever read.
SoundboardClip::SoundboardClip(std::size_t capacity)
    : capacity_(capacity), samples_(std::make_unique_for_overwrite<std::int16_t[]>(capacity)) {}

void ClipWriter::write(std::span<const std::uint8_t> bytes) {
  SoundboardClip& clip = *clip_;
  std::int16_t* out = clip.samples_.get();
  std::size_t at = clip.written_.load(std::memory_order_relaxed);  // only this writer stores it
  std::size_t next = 0;
  if (low_byte_ && !bytes.empty()) {
    if (at < clip.capacity_) out[at++] = sample_of(*low_byte_, bytes[0]);
    low_byte_.reset();
    next = 1;
  }
  for (; next + 1 < bytes.size() && at < clip.capacity_; next += 2)
    out[at++] = sample_of(bytes[next], bytes[next + 1]);
  // A 3-byte piece leaves next at 2 and holds bytes[2]; an empty piece keeps the byte already
  // held.
  if (next + 1 == bytes.size()) low_byte_ = bytes[next];
  // Pairs with the acquire in written(): a reader that sees this count also sees the samples below
  // it.
  clip.written_.store(at, std::memory_order_release);
}

}  // namespace morvo::voice_engine
