/*
 * Turns one answer of room statistics plus the mixer's and microphone's shared counters into a
 * JSON event, and runs the loop that sends it. Each pass of network_stats_task checks the stop
 * flag, waits for a tick, requests the statistics and hands them to build_network_event, which
 * sums both connection lists through scan. The task owns the JitterHistory, so the jitter figure
 * covers only what came since the last successful pass.
 */
#include "voice_engine/network_stats.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "async/time.h"
#include "audio/audio_constants.h"

namespace morvo::voice_engine {

namespace {

using platform::room::CandidatePairState;
using platform::room::CandidatePairStats;
using platform::room::InboundRtpStats;
using platform::room::LocalCandidateStats;
using platform::room::RtcStats;

constexpr double kSampleRateHz = audio::kMixRateHz;

// A floating value, or null when it is not finite.
nlohmann::json number(double value) {
  // Both branches are spelled as json because a double and nullptr have no common type for the
  // conditional.
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Rounded to the nearest whole number, halves away from zero; null when not finite.
nlohmann::json rounded(double value) {
  // Must come before the cast: converting NaN or infinity to an integer is undefined.
  if (!std::isfinite(value)) return nullptr;
  return static_cast<std::int64_t>(std::round(value));
}

// Only `text` is lowered, so `expected` must already be lower case.
bool equals_ignoring_case(const std::string& text, std::string_view expected) {
  if (text.size() != expected.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != expected[i]) return false;
  }
  return true;
}

struct SelectedPair {
  nlohmann::json rtt_ms = nullptr;
  nlohmann::json transport = nullptr;
};

// Adds the list's audio jitter-buffer sums and lets its selected pairs override `selected`.
void scan(const std::vector<RtcStats>& list, double& delay_sum_s, std::uint64_t& emitted_count,
          std::optional<SelectedPair>& selected) {
  for (const auto& entry : list) {
    if (const auto* inbound = std::get_if<InboundRtpStats>(&entry)) {
      if (inbound->kind == "audio") {
        delay_sum_s += inbound->jitter_buffer_delay_s;
        emitted_count += inbound->jitter_buffer_emitted_count;
      }
    } else if (const auto* pair = std::get_if<CandidatePairStats>(&entry)) {
      // Pairs that are not in use leave `selected` as it was.
      if (!pair->nominated || pair->state != CandidatePairState::Succeeded) continue;
      SelectedPair found;
      if (pair->current_round_trip_time_s)
        found.rtt_ms = rounded(*pair->current_round_trip_time_s * 1000.0);
      // The candidate is looked up in the pair's own list; without a match the transport stays
      // null.
      for (const auto& other : list) {
        const auto* local = std::get_if<LocalCandidateStats>(&other);
        if (local != nullptr && local->id == pair->local_candidate_id) {
          // Everything other than UDP is reported as TCP.
          found.transport = equals_ignoring_case(local->protocol, "udp") ? "UDP" : "TCP";
          break;
        }
      }
      // Replaces the whole pair, null fields included, so the last match wins.
      selected = found;
    }
  }
}

}  // namespace

nlohmann::json build_network_event(const platform::room::SessionStats& stats,
                                   JitterHistory& history, MixerCounters& mixer, MicStats& mic,
                                   bool priority_raised) {
  double delay_sum_s = 0.0;
  std::uint64_t emitted_count = 0;
  std::optional<SelectedPair> selected;
  // The order matters: a selected subscriber pair overrides the publisher's, while the audio sums
  // add up over both.
  scan(stats.publisher, delay_sum_s, emitted_count, selected);
  scan(stats.subscriber, delay_sum_s, emitted_count, selected);

  nlohmann::json jitter_buffer_ms = nullptr;
  // Guards against division by zero and, when the total has fallen, unsigned wrap-around; the
  // value then stays null. Example: 4800 s more delay over 96000 more emitted gives 0.05 s,
  // reported as 50.
  if (emitted_count > history.emitted_count) {
    jitter_buffer_ms = rounded((delay_sum_s - history.delay_sum_s) /
                               static_cast<double>(emitted_count - history.emitted_count) * 1000.0);
  }
  // Stored even after a fall, so that the next tick measures from the new base.
  history = JitterHistory{delay_sum_s, emitted_count};

  const std::uint64_t delivery_gap_us = mixer.longest_delivery_gap_us.exchange(0);
  const std::uint64_t queue_sum = mixer.queue_sum_samples.exchange(0);
  const std::uint64_t mixed_frames = mixer.mixed_frames.exchange(0);
  // Reading and zeroing are one atomic step; an update landing between a separate load and store
  // would be lost.
  const std::uint32_t frames = mic.frames.exchange(0);
  const std::uint32_t gate_open = mic.gate_open_frames.exchange(0);

  nlohmann::json event;
  event["type"] = "network";
  event["rttMs"] = selected ? selected->rtt_ms : nullptr;
  event["transport"] = selected ? selected->transport : nullptr;
  event["jitterBufferMs"] = jitter_buffer_ms;
  event["playbackGaps"] = mixer.gaps.load();
  event["playbackGapsAfterTrim"] = mixer.gaps_after_trim.load();
  event["priorityRaised"] = priority_raised;
  // Mean queue level per mixed frame, in ms: a sum of 960000 samples over 200 frames is 4800
  // samples, or 100 ms at 48 kHz.
  event["playbackQueueMs"] = mixed_frames == 0
                                 ? 0.0
                                 : static_cast<double>(queue_sum) /
                                       static_cast<double>(mixed_frames) * 1000.0 / kSampleRateHz;
  event["playbackTrimmedMs"] =
      number(static_cast<double>(mixer.trimmed_samples.exchange(0)) * 1000.0 / kSampleRateHz);
  event["deliveryWaitMs"] = number(static_cast<double>(delivery_gap_us) / 1000.0);
  event["sendCushionMs"] = static_cast<std::uint64_t>(mic.cushion_target_frames.load()) * 10;
  event["sendGaps"] = mic.send_gaps.load();
  event["cleanupMs"] = number(static_cast<double>(mic.longest_processing_us.exchange(0)) / 1000.0);
  event["slowFrames"] = mic.slow_frames.exchange(0);
  event["agcGainDb"] = number(static_cast<double>(mic.agc_gain_centi_db.load()) / 100.0);
  // Null, not 0, without frames, so that no data differs from a closed gate; 150 open of 200 gives
  // 75.
  event["gateOpenPct"] =
      frames == 0 ? nlohmann::json(nullptr)
                  : number(static_cast<double>(gate_open) * 100.0 / static_cast<double>(frames));
  return event;
}

// `priority` is held by reference across every suspension, so it must outlive the task.
async::Task<void> network_stats_task(SharedVoiceSession session, CallPriority& priority) {
  JitterHistory history;
  async::Interval interval(co_await async::current_time(), kNetworkStatsPeriod);
  while (!session->stop.is_set()) {
    // A stop set during this wait or the request below still lets this pass send its event.
    co_await interval.tick();
    auto stats = co_await session->room->get_stats();
    if (!stats.ok())
      continue;  // no event; the windowed counters cover the longer interval next time
    bool raised = false;
    {
      // Flag and count are read under one lock, released before the event is built.
      auto held = priority.lock_active_sessions();
      raised = priority.priority_raised() && held.count() > 0;
    }
    session->events->send(build_network_event(stats.value(), history, session->mixer->counters(),
                                              *session->mic_stats, raised));
  }
}

}  // namespace morvo::voice_engine
