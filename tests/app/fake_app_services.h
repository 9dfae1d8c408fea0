#pragma once
// The start-up code's platform services made of fakes: an audio host with a microphone
// "Virtual_Mic" and a speaker "Test_Speakers", a process-priority backend that records what it
// was asked, a room client whose connects are scripted, and processing modules that are never
// made (the tests here join no call).

#include <memory>

#include "app/app_services.h"
#include "platform/audio/fake/fake_audio_host.h"
#include "platform/priority/fake/fake_process_priority.h"
#include "platform/room/fake/fake_room.h"
#include "voice_engine/call_priority.h"

namespace morvo::app::testing {

struct FakeAppServices {
  explicit FakeAppServices(async::Executor executor) : tasks(std::move(executor)) {
    audio.add_device({.id = "vmic", .name = "Virtual_Mic", .can_capture = true});
    audio.add_device({.id = "spk", .name = "Test_Speakers", .can_play = true});
  }

  AppServices services() {
    return AppServices{.audio = audio,
                       .priority = priority,
                       .rooms = rooms,
                       .processing = {},  // no module: the echo path runs without one
                       .tasks = tasks};
  }

  platform::audio::fake::FakeAudioHost audio;
  platform::FakeProcessPriority process;
  voice_engine::CallPriority priority{process};
  platform::room::FakeRoomClient rooms;
  async::Executor tasks;
};

}  // namespace morvo::app::testing
