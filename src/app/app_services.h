#pragma once
// The platform services the program's commands and states are built on. There is one set per
// process: created at start-up, handed to the command registration and the setup hook, and
// never replaced. Tests build an AppServices of fakes instead.

#include <memory>

#include "async/task.h"
#include "native_mic/echo_path.h"
#include "platform/audio/audio_host.h"
#include "platform/priority/process_priority.h"
#include "platform/room/room.h"
#include "voice_engine/call_priority.h"

namespace morvo::app {

// What the commands and states use; everything referenced outlives them.
struct AppServices {
  platform::audio::AudioHost& audio;
  voice_engine::CallPriority& priority;  // one active-call lock for calls and voice_set_priority
  platform::room::RoomClient& rooms;
  platform::apm::AudioProcessorFactory processing;  // a call's echo path
  async::Executor tasks;                            // the async runtime's executor
};

// The program's own services on the platform's backends (sound server, process priority,
// the room client, libwebrtc's audio processing module).
class PlatformServices {
 public:
  explicit PlatformServices(async::Executor tasks);
  PlatformServices(const PlatformServices&) = delete;
  PlatformServices& operator=(const PlatformServices&) = delete;

  [[nodiscard]] AppServices services();

 private:
  std::unique_ptr<platform::audio::AudioHost> audio_;
  std::unique_ptr<platform::ProcessPriority> process_;
  voice_engine::CallPriority priority_;
  std::unique_ptr<platform::room::RoomClient> rooms_;
  platform::apm::AudioProcessorFactory processing_;
  async::Executor tasks_;
};

}  // namespace morvo::app
