#pragma once
// The call's playback mixer: every remote audio track of the call rendered into one 48 kHz mono
// signal, 480 samples per step. The session owns it (shared with the output thread and the track
// readers); the room event loop, the track readers and the call setting commands use its control
// side, the output device's callback runs its render step, the statistics task reads its
// counters.
//
// Two sides under two locks. The control side (tracks by sid, volumes, sound volume) is behind
// the control lock. The render side (the mix list) is behind the render lock, which only the
// render step takes, and the output thread while no stream runs; it never waits for the control
// lock. Track additions and removals cross over through a command ring; records the render side
// is done with come back through a garbage ring and are released on the control side, so the
// audio thread frees nothing in the normal case.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/sample_ring.h"
#include "voice_engine/mix_track.h"

namespace morvo::voice_engine {

// Counters read (and partly swapped to 0) by the statistics task; written lock-free by the
// render step and the track readers.
struct MixerCounters {
  std::atomic<std::uint64_t> longest_delivery_gap_us{0};  // windowed
  std::atomic<std::uint64_t> queue_sum_samples{0};        // windowed
  std::atomic<std::uint64_t> mixed_frames{0};             // windowed
  std::atomic<std::uint64_t> trimmed_samples{0};          // windowed
  std::atomic<std::uint32_t> gaps{0};                     // cumulative
  std::atomic<std::uint32_t> gaps_after_trim{0};          // cumulative
  // The playback stream's own latency (its buffer and the device's), as it last reported it;
  // written by the playback thread while a stream plays.
  std::atomic<std::uint64_t> device_latency_us{0};
};

// Where the mixer's diagnostic line goes (without its line break); empty: standard error.
using MixerDiagnostics = std::function<void(const std::string& line)>;

inline constexpr std::string_view kTooManyTrackChangesLine =
    "voice playback: too many track changes waiting, dropped one";

// What became of one remote frame handed to the mixer.
enum class FrameDelivery {
  kQueued,      // stored (possibly cut short by a full ring)
  kNoEntry,     // the track is not (or no longer) registered under this id
  kWrongShape,  // not 48 kHz mono: dropped
};

class PlaybackMixer {
 public:
  static constexpr std::size_t kCommandRingEntries = 256;
  static constexpr std::size_t kMaxMixTracks = 64;
  static constexpr std::size_t kMaxCommandsPerStep = 256;
  using Frame = std::span<float, audio::kFrameSamples>;
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit PlaybackMixer(MixerDiagnostics diagnostics = {});
  ~PlaybackMixer();
  PlaybackMixer(const PlaybackMixer&) = delete;
  PlaybackMixer& operator=(const PlaybackMixer&) = delete;

  // --- control side (takes the control lock)

  // Registers a remote audio track under its sid, replacing an earlier one with the same sid.
  // Returns the new track's id, which its reader keeps; absent when the command ring is full
  // (the track is then not registered and a diagnostic line is written).
  std::optional<std::uint64_t> add_playback_track(const std::string& sid,
                                                  const std::string& identity, bool soundboard);
  // Forgets whatever track is registered under the sid (the room unsubscribed it).
  void remove_playback_track(const std::string& sid);
  // Forgets the track only while the sid still holds the track with this id: a reader whose
  // stream ended must not remove a newer subscription of the same sid.
  void remove_playback_track(const std::string& sid, std::uint64_t id);
  // Queues one remote frame for the track registered under sid with this id; `now` is its
  // arrival time. Only 48 kHz mono frames are taken.
  FrameDelivery deliver_frame(const std::string& sid, std::uint64_t id,
                              std::span<const std::int16_t> samples, std::uint32_t sample_rate_hz,
                              std::uint32_t channels, TimePoint now);

  // The playback volume of one participant's tracks, already clamped by the caller; kept for the
  // whole call, applied to the tracks playing now and to tracks that arrive later.
  void set_participant_volume(const std::string& identity, float volume);
  // The factor on other participants' soundboard tracks, already clamped by the caller.
  void set_sound_volume(float volume);

  [[nodiscard]] std::optional<float> participant_volume(const std::string& identity) const;
  [[nodiscard]] float sound_volume() const;
  // The target gain of the track registered under the sid; absent when there is none.
  [[nodiscard]] std::optional<float> track_target_gain(const std::string& sid) const;

  // Silence trimming on or off; read once per render step without a lock.
  void set_trim(bool enabled) { trim_.store(enabled, std::memory_order_relaxed); }
  [[nodiscard]] bool trim() const { return trim_.load(std::memory_order_relaxed); }

  [[nodiscard]] MixerCounters& counters() { return counters_; }

  // --- render side

  // Overwrites `out` with the next 10 ms of the mix. Runs on the output device's callback
  // thread: allocates nothing, never waits for the control side.
  void mix_frame(Frame out);
  // Applies waiting track changes without mixing. The output thread calls this while no stream
  // runs, so that changes do not pile up in the command ring until it refuses new tracks.
  void apply_pending_commands();
  // Tracks in the mix list (render lock; for the output thread's tests and diagnostics).
  [[nodiscard]] std::size_t mixing_tracks();

 private:
  struct TrackEntry {
    std::string identity;
    std::optional<TimePoint> last_arrival;
    audio::Int16Ring::Producer producer;
    std::shared_ptr<TrackGain> gain;
    std::uint64_t id = 0;
    bool soundboard = false;
  };

  // Control lock held.
  void drain_garbage();
  void apply_track_gains();
  [[nodiscard]] float gain_for(const std::string& identity, bool soundboard) const;
  void forget(std::map<std::string, TrackEntry>::iterator entry);

  // Render lock held.
  void apply_commands();
  void release_to_garbage(MixTrack track);
  void mix_track(MixTrack& track, Frame out, bool trim);

  const MixerDiagnostics diagnostics_;

  mutable std::mutex control_mutex_;
  std::map<std::string, TrackEntry> tracks_;                // guarded by control_mutex_
  std::map<std::string, float> volumes_;                    // guarded by control_mutex_
  float sound_volume_ = 1.0f;                               // guarded by control_mutex_
  std::uint64_t next_track_id_ = 0;                         // guarded by control_mutex_
  audio::CommandRing<MixerCommand>::Producer commands_in_;  // guarded by control_mutex_
  audio::CommandRing<MixTrack>::Consumer garbage_out_;      // guarded by control_mutex_

  std::mutex render_mutex_;
  std::vector<MixTrack> mix_list_;                           // guarded by render_mutex_
  audio::CommandRing<MixerCommand>::Consumer commands_out_;  // guarded by render_mutex_
  audio::CommandRing<MixTrack>::Producer garbage_in_;        // guarded by render_mutex_

  std::atomic<bool> trim_{false};
  MixerCounters counters_;
};

}  // namespace morvo::voice_engine
