/*
 * Forwards each gain-chain frame to the sender task and condenses the levels of five frames into
 * one event.
 */
#include "native_mic/frame_sink.h"

#include <cmath>
#include <utility>

namespace morvo::native_mic {

FrameSink::FrameSink(audio::SharedEventSink events, std::shared_ptr<FrameSender> frames)
    : events_(std::move(events)), frames_(std::move(frames)) {}

bool FrameSink::push(const GainFrame& frame) {
  // Written so that a NaN level leaves the running maximum alone.
  if (frame.level_db > highest_level_db_) highest_level_db_ = frame.level_db;
  if (++frame_count_ >= kFramesPerLevelEvent) {
    nlohmann::json db = nullptr;
    // Levels below the -100 starting value are reported as -100, digital silence included; an
    // infinite maximum has no JSON number and stays null.
    if (std::isfinite(highest_level_db_)) db = highest_level_db_;
    events_->send({{"type", "level"}, {"db", std::move(db)}, {"open", frame.gate_open}});
    highest_level_db_ = kNoLevelDb;
    frame_count_ = 0;
  }
  return frames_->send(std::vector<std::int16_t>(frame.samples.begin(), frame.samples.end()));
}

}  // namespace morvo::native_mic
