#pragma once
// The records one remote audio track has inside the playback mixer: the gain cell its control
// side and its render side share, the render side's own record, and the commands that carry
// track changes from the control side to the render step.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

#include "audio/sample_ring.h"

namespace morvo::voice_engine {

// A track's queue: 400 ms at 48 kHz.
inline constexpr std::size_t kTrackRingSamples = 19200;

// Whether the render step found the track run dry at its last step, and whether that gap was
// also counted among the gaps after a trim, so that the track's end can undo exactly what it
// counted.
enum class GapMark : std::uint8_t { kNone = 0, kGap = 1, kGapAfterTrim = 2 };

// Shared by the TrackEntry (control side) and the MixTrack (render side) of one track.
struct TrackGain {
  explicit TrackGain(float target) : target_gain(target) {}
  std::atomic<float> target_gain;            // written by the control side, read once per step
  std::atomic<GapMark> gap{GapMark::kNone};  // set by the render step, cleared by the reader
};

// The render side's record of one track.
struct MixTrack {
  audio::Int16Ring::Consumer ring;
  std::shared_ptr<TrackGain> gain;
  std::uint64_t id = 0;
  std::optional<std::uint64_t> window_minimum;  // lowest queue level after a step in the window
  std::uint64_t window_position = 0;            // samples mixed in the current window
  std::uint64_t trim_budget = 0;                // samples that may still be trimmed
  std::optional<float> current_gain;            // smoothed gain at the end of the last step
  // A track never trimmed never counts a gap among the gaps after a trim.
  std::uint64_t samples_since_last_trim = std::numeric_limits<std::uint64_t>::max();
  bool running = false;  // the track had a full frame at its last step
};

struct AddTrack {
  MixTrack track;
};
struct RemoveTrack {
  std::uint64_t id = 0;
};
using MixerCommand = std::variant<AddTrack, RemoveTrack>;

}  // namespace morvo::voice_engine
