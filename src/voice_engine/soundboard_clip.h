#pragma once
// One soundboard clip on its way to the pump: a buffer sized once from the clip's announced
// length, filled by its command as the body's pieces arrive, and played by the pump up to what
// has been written so far. The written count is published with an atomic, so the pump never
// waits for the writer, and neither side allocates after the buffer is made.
//
// Threads: one writer (ClipWriter, in the command) and one reader (the pump, through the queue).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace morvo::voice_engine {

class SoundboardClip {
 public:
  // Room for `capacity` samples, none written yet.
  explicit SoundboardClip(std::size_t capacity);

  [[nodiscard]] std::size_t capacity() const { return capacity_; }

  // The reader's view. Once finished() is true, written() is final: read finished() first.
  [[nodiscard]] bool finished() const { return finished_.load(std::memory_order_acquire); }
  [[nodiscard]] std::size_t written() const { return written_.load(std::memory_order_acquire); }
  // The first written() samples may be read.
  [[nodiscard]] const std::int16_t* samples() const { return samples_.get(); }

 private:
  friend class ClipWriter;

  const std::size_t capacity_;
  const std::unique_ptr<std::int16_t[]> samples_;
  std::atomic<std::size_t> written_{0};
  std::atomic<bool> finished_{false};
};

// The command's end of a clip: decodes the raw body's 16-bit little-endian samples into it piece
// by piece, joining a sample whose two bytes fall into two pieces, and publishes each piece's
// samples at once. The clip ends at what was written when the writer goes, whether the body came
// whole or was cut short (a trailing odd byte is ignored); bytes beyond the capacity are too.
class ClipWriter {
 public:
  explicit ClipWriter(std::shared_ptr<SoundboardClip> clip) : clip_(std::move(clip)) {}
  ~ClipWriter() { clip_->finished_.store(true, std::memory_order_release); }
  ClipWriter(const ClipWriter&) = delete;
  ClipWriter& operator=(const ClipWriter&) = delete;

  void write(std::span<const std::uint8_t> bytes);

 private:
  std::shared_ptr<SoundboardClip> clip_;
  std::optional<std::uint8_t> low_byte_;  // a sample's first byte, ending the last piece
};

}  // namespace morvo::voice_engine
