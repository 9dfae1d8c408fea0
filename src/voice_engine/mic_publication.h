#pragma once
// What the call keeps of its published microphone: the local track "microphone" and the muted
// flag shared with the microphone thread and the sender task (true: nothing of the microphone is
// sent).

#include <atomic>
#include <memory>

#include "platform/room/room.h"

namespace morvo::voice_engine {

struct MicPublication {
  std::shared_ptr<platform::room::LocalTrackPublication> track;
  std::shared_ptr<std::atomic<bool>> muted;
};

}  // namespace morvo::voice_engine
