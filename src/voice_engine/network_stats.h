#pragma once
// The call's health report: every 2 s (first at once) a "network" event with the media
// connection's round-trip time and transport, the receive jitter buffer, the playback mixer's
// gaps, queue and trimming, and the microphone side's cushion, gaps, processing time, automatic
// gain and gate. Windowed counters are swapped to 0 as they are read; the gap counters stay
// cumulative. A tick whose statistics request fails sends nothing and touches no counter.

#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "async/task.h"
#include "platform/room/room.h"
#include "voice_engine/call_priority.h"
#include "voice_engine/mic_stats.h"
#include "voice_engine/playback_mixer.h"
#include "voice_engine/voice_session.h"

namespace morvo::voice_engine {

inline constexpr std::chrono::seconds kNetworkStatsPeriod{2};

// The jitter-buffer sums of the previous successful tick.
struct JitterHistory {
  double delay_sum_s = 0.0;
  std::uint64_t emitted_count = 0;
};

// One "network" event from one statistics answer; swaps the windowed counters to 0 and moves
// `history` on. `priority_raised`: the process runs at raised priority for a live call now.
[[nodiscard]] nlohmann::json build_network_event(const platform::room::SessionStats& stats,
                                                 JitterHistory& history, MixerCounters& mixer,
                                                 MicStats& mic, bool priority_raised);

// The task: runs until it sees the session's stop flag (checked before each tick), then lets the
// session go.
[[nodiscard]] async::Task<void> network_stats_task(SharedVoiceSession session,
                                                   CallPriority& priority);

}  // namespace morvo::voice_engine
