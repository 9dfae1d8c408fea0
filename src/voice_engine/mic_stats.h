#pragma once
// The microphone side's counters of one call, written lock-free by the microphone thread and the
// sender task and read every 2 s by the statistics task. "Windowed" counters are swapped to 0 by
// the reader (per-interval values); the others hold a running value.

#include <atomic>
#include <cstdint>

namespace morvo::voice_engine {

struct MicStats {
  std::atomic<std::uint32_t> cushion_target_frames{
      0};                                   // sender's current cushion target (10 ms frames)
  std::atomic<std::uint32_t> send_gaps{0};  // primed cushion ran dry (cumulative)
  std::atomic<std::uint32_t> cushion_frames{
      0};  // frames left in the cushion after a tick (current)
  std::atomic<std::uint32_t> longest_processing_us{0};  // windowed: longest frame processing time
  std::atomic<std::int32_t> agc_gain_centi_db{0};  // automatic gain, hundredths of a dB (current)
  std::atomic<std::uint32_t> frames{0};            // windowed: frames processed
  std::atomic<std::uint32_t> gate_open_frames{0};  // windowed: frames with the gate open
  std::atomic<std::uint32_t> slow_frames{0};       // windowed: frames over the slow threshold
};

}  // namespace morvo::voice_engine
