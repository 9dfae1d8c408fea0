// GCC (12) reports the moved-from track records inside the command ring's optional slots as
// used uninitialised once it inlines the ring's pop; the members are all initialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "voice_engine/playback_mixer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace morvo::voice_engine {
namespace {

using audio::kFrameSamples;
using audio::kGainSmoothingPerSample;

// Per-step thresholds of a track's queue, in 48 kHz samples.
constexpr std::size_t kLatencyCapSamples = 9600;       // above 200 ms queued ...
// Cutting well below the cap keeps one overrun from causing a cut at every step: with 10000
// samples queued, the oldest 5200 go at once and 4800 stay.
constexpr std::size_t kLatencyKeepSamples = 4800;      // ... the queue is cut to 100 ms
// Half a step, so a trimming step takes at most 240 + 480 = 720 samples from the queue and the
// backlog shrinks gradually.
constexpr std::size_t kTrimPerStepSamples = 240;       // silence trimmed per step at most
// Counted only over steps that play something: 192000 / 480 = 400 of them.
constexpr std::uint64_t kTrimWindowSamples = 192000;   // 4 s: trim budget window
constexpr std::uint64_t kGapAfterTrimSamples = 96000;  // 2 s after a trim a gap counts twice
constexpr int kNearSilence = 99;                       // |sample| <= 99 may be trimmed

void print_mixer_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Decrements an unsigned counter, never below 0.
void decrement_floor_zero(std::atomic<std::uint32_t>& counter) {
  // A failed exchange reloads value, so each retry tests the current count against 0 again. A
  // plain subtraction could wrap 0 to 4294967295.
  std::uint32_t value = counter.load(std::memory_order_relaxed);
  while (value > 0 && !counter.compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) {
  }
}

void fetch_max(std::atomic<std::uint64_t>& counter, std::uint64_t candidate) {
  // The loop stops without writing once the counter holds an equal or larger value, so two threads
  // racing here cannot lower the maximum.
  std::uint64_t value = counter.load(std::memory_order_relaxed);
  while (value < candidate &&
         !counter.compare_exchange_weak(value, candidate, std::memory_order_relaxed)) {
  }
}

// The samples come in two parts when they wrap around the ring's end, and both must be quiet. A
// single sample of 100 keeps the whole chunk from being trimmed.
template <class Chunk>
bool all_near_silence(const Chunk& chunk) {
  auto quiet = [](std::int16_t s) { return s >= -kNearSilence && s <= kNearSilence; };
  return std::all_of(chunk.first.begin(), chunk.first.end(), quiet) &&
         std::all_of(chunk.second.begin(), chunk.second.end(), quiet);
}

}  // namespace

PlaybackMixer::PlaybackMixer(MixerDiagnostics diagnostics)
    : diagnostics_(diagnostics ? std::move(diagnostics) : MixerDiagnostics(print_mixer_line)) {
  // Each ring is split into its two ends: the control side keeps the command producer and the
  // garbage consumer, the render side the other two. No end is shared between the two locks.
  auto commands = audio::CommandRing<MixerCommand>::create(kCommandRingEntries);
  auto garbage = audio::CommandRing<MixTrack>::create(kCommandRingEntries);
  commands_in_ = std::move(commands.producer);
  commands_out_ = std::move(commands.consumer);
  garbage_in_ = std::move(garbage.producer);
  garbage_out_ = std::move(garbage.consumer);
  mix_list_.reserve(kMaxMixTracks);
}

PlaybackMixer::~PlaybackMixer() = default;

// ---------------------------------------------------------------------------------------------
// Control side

void PlaybackMixer::drain_garbage() {
  // Each popped record is destroyed at once, on the control side. Adding or removing a track runs
  // this first, which also makes room for the records that change will send back.
  while (garbage_out_.pop()) {
  }
}

// A participant without a stored volume plays at 1.0. With a volume of 0.5 and a sound volume of
// 0.4, a soundboard track gets 0.2 and the same person's other tracks 0.5.
float PlaybackMixer::gain_for(const std::string& identity, bool soundboard) const {
  auto it = volumes_.find(identity);
  float gain = it == volumes_.end() ? 1.0f : it->second;
  if (soundboard) gain *= sound_volume_;
  return gain;
}

// Only the targets change here. The render step moves each track's current gain towards its target
// sample by sample, so a volume change makes no jump.
void PlaybackMixer::apply_track_gains() {
  for (auto& [sid, entry] : tracks_) {
    entry.gain->target_gain.store(gain_for(entry.identity, entry.soundboard),
                                  std::memory_order_relaxed);
  }
}

// The iterator is invalid afterwards. deliver_frame() resets the gap mark, so only a gap with no
// frame after it is taken back. A gap after a trim was counted in both counters, hence the
// fallthrough.
void PlaybackMixer::forget(std::map<std::string, TrackEntry>::iterator entry) {
  // A gap that was only the track's end is not a gap of the call: take back what it counted.
  switch (entry->second.gain->gap.load(std::memory_order_relaxed)) {
    case GapMark::kGapAfterTrim:
      decrement_floor_zero(counters_.gaps_after_trim);
      [[fallthrough]];
    case GapMark::kGap:
      decrement_floor_zero(counters_.gaps);
      break;
    case GapMark::kNone:
      break;
  }
  // With the ring full the removal is lost: the record stays in the mix list, never fed again,
  // and is skipped at every step.
  (void)commands_in_.push(MixerCommand(RemoveTrack{entry->second.id}));
  tracks_.erase(entry);
}

std::optional<std::uint64_t> PlaybackMixer::add_playback_track(const std::string& sid,
                                                               const std::string& identity,
                                                               bool soundboard) {
  std::lock_guard lock(control_mutex_);
  drain_garbage();
  // The old track's removal enters the command ring ahead of the new track's addition. The old one
  // stays forgotten even if the addition is then refused.
  if (auto old = tracks_.find(sid); old != tracks_.end()) forget(old);

  auto ring = audio::Int16Ring::create(kTrackRingSamples);
  // Shared by both sides: the control side writes the target gain, the render step writes the gap
  // mark.
  auto gain = std::make_shared<TrackGain>(gain_for(identity, soundboard));
  const std::uint64_t id = next_track_id_++;
  MixerCommand add(AddTrack{MixTrack{.ring = std::move(ring.consumer), .gain = gain, .id = id}});
  // The entry is stored only once the command is accepted, so a refused track leaves no entry
  // behind. Its id is used up all the same.
  if (!commands_in_.push(std::move(add))) {
    diagnostics_(std::string(kTooManyTrackChangesLine));
    return std::nullopt;
  }
  tracks_.insert_or_assign(sid, TrackEntry{.identity = identity,
                                           .last_arrival = std::nullopt,
                                           .producer = std::move(ring.producer),
                                           .gain = std::move(gain),
                                           .id = id,
                                           .soundboard = soundboard});
  return id;
}

void PlaybackMixer::remove_playback_track(const std::string& sid) {
  std::lock_guard lock(control_mutex_);
  drain_garbage();
  if (auto entry = tracks_.find(sid); entry != tracks_.end()) forget(entry);
}

void PlaybackMixer::remove_playback_track(const std::string& sid, std::uint64_t id) {
  std::lock_guard lock(control_mutex_);
  drain_garbage();
  // If a reader with id 3 ends after the sid was registered again as id 4, nothing is removed.
  if (auto entry = tracks_.find(sid); entry != tracks_.end() && entry->second.id == id)
    forget(entry);
}

FrameDelivery PlaybackMixer::deliver_frame(const std::string& sid, std::uint64_t id,
                                           std::span<const std::int16_t> samples,
                                           std::uint32_t sample_rate_hz, std::uint32_t channels,
                                           TimePoint now) {
  // The stream was asked for 48 kHz mono; anything else would play at the wrong speed or as
  // interleaved noise.
  if (sample_rate_hz != audio::kMixRateHz || channels != 1) return FrameDelivery::kWrongShape;

  std::lock_guard lock(control_mutex_);
  auto it = tracks_.find(sid);
  if (it == tracks_.end() || it->second.id != id) return FrameDelivery::kNoEntry;
  TrackEntry& entry = it->second;

  // The first frame has no predecessor and records no gap. A time that did not advance counts as
  // 0, which keeps a negative difference from becoming a huge unsigned one.
  const auto previous = std::exchange(entry.last_arrival, now);
  if (previous) {
    const auto gap =
        now > *previous
            ? std::chrono::duration_cast<std::chrono::microseconds>(now - *previous).count()
            : 0;
    fetch_max(counters_.longest_delivery_gap_us, static_cast<std::uint64_t>(gap));
  }
  // The track goes on, so an earlier gap was a real one: without the mark, forget() leaves it
  // counted.
  entry.gain->gap.store(GapMark::kNone, std::memory_order_relaxed);
  for (const std::int16_t s : samples) {
    if (!entry.producer.push(s)) break;  // ring full: the rest of the frame is dropped
  }
  return FrameDelivery::kQueued;
}

void PlaybackMixer::set_participant_volume(const std::string& identity, float volume) {
  std::lock_guard lock(control_mutex_);
  // Stored before the gains are applied, because gain_for() reads it back from the map.
  volumes_[identity] = volume;
  apply_track_gains();
}

void PlaybackMixer::set_sound_volume(float volume) {
  std::lock_guard lock(control_mutex_);
  sound_volume_ = volume;
  apply_track_gains();
}

std::optional<float> PlaybackMixer::participant_volume(const std::string& identity) const {
  std::lock_guard lock(control_mutex_);
  auto it = volumes_.find(identity);
  if (it == volumes_.end()) return std::nullopt;
  return it->second;
}

float PlaybackMixer::sound_volume() const {
  std::lock_guard lock(control_mutex_);
  return sound_volume_;
}

std::optional<float> PlaybackMixer::track_target_gain(const std::string& sid) const {
  std::lock_guard lock(control_mutex_);
  auto it = tracks_.find(sid);
  if (it == tracks_.end()) return std::nullopt;
  return it->second.gain->target_gain.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Render side

void PlaybackMixer::release_to_garbage(MixTrack track) {
  // With the garbage ring full the record is released here, on the audio thread.
  (void)garbage_in_.push(std::move(track));
}

void PlaybackMixer::apply_commands() {
  // Bounded, so that a burst of track changes cannot stretch one audio callback.
  for (std::size_t n = 0; n < kMaxCommandsPerStep; ++n) {
    auto command = commands_out_.pop();
    if (!command) return;
    if (auto* remove = std::get_if<RemoveTrack>(&*command)) {
      auto it = std::find_if(mix_list_.begin(), mix_list_.end(),
                             [id = remove->id](const MixTrack& t) { return t.id == id; });
      // An addition refused at the track limit leaves no record, so its later removal finds
      // nothing here.
      if (it == mix_list_.end()) continue;
      // Swapping with the last record avoids shifting the others. Their order does not matter,
      // since the tracks are summed.
      if (it != mix_list_.end() - 1) std::swap(*it, mix_list_.back());
      MixTrack removed = std::move(mix_list_.back());
      mix_list_.pop_back();
      release_to_garbage(std::move(removed));
    } else {
      auto& add = std::get<AddTrack>(*command);
      // The limit equals the capacity reserved in the constructor, so push_back() never
      // reallocates on the audio thread.
      if (mix_list_.size() >= kMaxMixTracks) {
        release_to_garbage(std::move(add.track));
      } else {
        mix_list_.push_back(std::move(add.track));
      }
    }
  }
}

void PlaybackMixer::apply_pending_commands() {
  std::lock_guard lock(render_mutex_);
  apply_commands();
}

std::size_t PlaybackMixer::mixing_tracks() {
  std::lock_guard lock(render_mutex_);
  return mix_list_.size();
}

void PlaybackMixer::mix_frame(Frame out) {
  // mix_track() only adds to the buffer, so it must start at zero; without tracks the step is
  // silence. The sum is not clamped here: two full-scale tracks can reach about 2.0.
  std::fill(out.begin(), out.end(), 0.0f);
  std::lock_guard lock(render_mutex_);
  apply_commands();
  const bool trim = trim_.load(std::memory_order_relaxed);
  for (MixTrack& track : mix_list_) mix_track(track, out, trim);
}

void PlaybackMixer::mix_track(MixTrack& track, Frame out, bool trim) {
  // The level is read once and then kept up to date by hand, so samples arriving during the step
  // wait for the next one.
  std::size_t available = track.ring.available();

  if (available > kLatencyCapSamples) {
    track.ring.commit(track.ring.read_chunk(available - kLatencyKeepSamples));
    available = kLatencyKeepSamples;
  }

  if (trim) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({track.trim_budget, available, kTrimPerStepSamples}));
    if (n > 0) {
      const auto chunk = track.ring.read_chunk(n);
      // Reading does not consume: a chunk that is not committed here is read again below and
      // played.
      if (chunk.complete && all_near_silence(chunk)) {
        track.ring.commit(chunk);
        track.trim_budget -= n;
        // The minimum was measured before this trim. Lowering it by n keeps the next budget from
        // counting the same backlog twice.
        if (track.window_minimum)
          *track.window_minimum -= std::min<std::uint64_t>(*track.window_minimum, n);
        counters_.trimmed_samples.fetch_add(n, std::memory_order_relaxed);
        available -= n;
        track.samples_since_last_trim = 0;
      }
    }
  }
  // Saturates, because a wrapped count would make a trim long past look recent. The trimming step
  // itself counts 480, so the 96000 limit spans 200 steps starting with it.
  if (track.samples_since_last_trim <= std::numeric_limits<std::uint64_t>::max() - kFrameSamples) {
    track.samples_since_last_trim += kFrameSamples;
  } else {
    track.samples_since_last_trim = std::numeric_limits<std::uint64_t>::max();
  }

  const bool was_running = track.running;
  if (available < kFrameSamples) {
    // Only the change from running to short counts as a gap, so a track that stays empty is
    // counted once and not at every step.
    if (was_running) {
      GapMark mark = GapMark::kGap;
      counters_.gaps.fetch_add(1, std::memory_order_relaxed);
      if (track.samples_since_last_trim <= kGapAfterTrimSamples) {
        counters_.gaps_after_trim.fetch_add(1, std::memory_order_relaxed);
        mark = GapMark::kGapAfterTrim;
      }
      track.gain->gap.store(mark, std::memory_order_relaxed);
    }
    track.running = false;
    // Returning here leaves the trim window untouched, so empty steps do not count towards its 4
    // s.
    if (available == 0) return;
  } else {
    track.running = true;
  }

  const std::size_t used = std::min(available, kFrameSamples);
  // Raised together with the frame count, so that sum divided by frames gives the mean backlog
  // left after a step.
  counters_.queue_sum_samples.fetch_add(available - used, std::memory_order_relaxed);
  counters_.mixed_frames.fetch_add(1, std::memory_order_relaxed);

  const std::uint64_t level = available < kFrameSamples ? 0 : available - kFrameSamples;
  track.window_minimum = track.window_minimum ? std::min(*track.window_minimum, level) : level;
  track.window_position += kFrameSamples;
  // A minimum of 1500 means that many samples were left over at every step of the window. One step
  // of 480 is kept in reserve and 1020 may go: four trims of 240 and one of 60, if all are quiet.
  // An unspent budget is replaced, not added to.
  if (track.window_position >= kTrimWindowSamples) {
    track.trim_budget =
        *track.window_minimum >= kFrameSamples ? *track.window_minimum - kFrameSamples : 0;
    track.window_minimum.reset();
    track.window_position = 0;
  }

  // Both can hold in one step: a track that was not running and has only 240 samples rises and
  // falls within them.
  const bool fade_in = !was_running;
  const bool fade_out = available < kFrameSamples;
  const float target = track.gain->target_gain.load(std::memory_order_relaxed);
  // A track without a current gain starts right at its target, with no ramp.
  float g = track.current_gain.value_or(target);
  const auto chunk = track.ring.read_chunk(used);
  const float used_f = static_cast<float>(used);
  std::size_t i = 0;
  if (g == target && !fade_in && !fade_out) {
    // A settled gain stays exactly where it is, so the usual step needs no per-sample
    // recurrence and the loop can run in vector lanes; the samples come out the same.
    for (const auto piece : {chunk.first, chunk.second}) {
      float* dst = out.data() + i;
      for (std::size_t k = 0; k < piece.size(); ++k)
        dst[k] += static_cast<float>(piece[k]) * g / 32768.0f;
      i += piece.size();
    }
    track.ring.commit(chunk);
    track.current_gain = g;
    return;
  }
  for (const auto piece : {chunk.first, chunk.second}) {
    for (const std::int16_t s : piece) {
      g += (target - g) * kGainSmoothingPerSample;
      float x = static_cast<float>(s) * g / 32768.0f;
      // Over 480 samples the fade-in factor runs from 0 to 479/480; over 240 the fade-out runs
      // from 1 to 1/240. This avoids a click where the sound starts or stops.
      if (fade_in) x *= static_cast<float>(i) / used_f;
      if (fade_out) x *= 1.0f - static_cast<float>(i) / used_f;
      out[i] += x;
      ++i;
    }
  }
  // Committed only after mixing, since the producer may overwrite the samples once they are given
  // back.
  track.ring.commit(chunk);
  track.current_gain = g;
}

}  // namespace morvo::voice_engine
