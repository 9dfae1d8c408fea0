#pragma once

// The audio share: the machine's sound (without this program's own) published as the stereo
// track "screen-audio" in a room of its own, beside a screen share. screen_audio_start joins the
// room with the audio token, starts the capture thread and waits for its answer, publishes the
// track and leaves two tasks running: the pump (chunks into the track's source) and the room
// watcher. screen_audio_stop ends it. Independent of the screen video share: its own state,
// room, stop flag and tasks.
//
// Threads: the commands run as tasks; the state's async mutex is held across a whole start
// (connect, the wait for the capture, the publish), so a stop issued meanwhile waits for it. The
// capture thread, the pump and the watcher share only the stop flag and the chunk channel.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/async_mutex.h"
#include "async/channel.h"
#include "async/task.h"
#include "platform/room/room.h"
#include "screen_audio/capture_thread.h"
#include "screen_audio/chunk_channel.h"
#include "screen_audio/stop_flag.h"

namespace morvo::screen_audio {

// The start's failure when the capture thread gave no answer in time or ended without one.
inline constexpr std::string_view kNotCapturedText = "the machine's sound could not be captured";
// How long the start waits for the capture thread's answer.
inline constexpr std::chrono::milliseconds kStartWait{6000};
// Every close of a share's room is given at most this long.
inline constexpr std::chrono::milliseconds kRoomCloseLimit{1500};

inline constexpr std::string_view kTrackName = "screen-audio";
inline constexpr std::uint32_t kShareRateHz = 48'000;
inline constexpr std::uint32_t kShareChannels = 2;
inline constexpr std::uint32_t kShareFrameSamplesPerChannel = 480;
inline constexpr std::uint32_t kSourceQueueMs = 100;
inline constexpr std::uint64_t kShareMaxBitrateBps = 96'000;

// What the share is built on; referenced parts outlive the state.
struct ScreenAudioServices {
  platform::room::RoomClient& rooms;
  CaptureBackend capture;
};

// The publish options of the "screen-audio" track and the options of its room.
[[nodiscard]] platform::room::TrackPublishOptions screen_audio_publish_options();
[[nodiscard]] platform::room::RoomOptions screen_audio_room_options();

// A running (or, after its room disconnected or its capture died, stopped) share.
struct AudioShareSession {
  // Who started it: only that owner's stop ends it (a stop without an owner ends any share).
  std::string owner;
  std::shared_ptr<platform::room::Room> room;
  StopFlag stop;
  std::shared_ptr<CaptureThread> thread;
};

// The managed state `state` of the screen_audio_* commands: at most one share.
class ScreenAudioState {
 public:
  explicit ScreenAudioState(ScreenAudioServices services) : services_(std::move(services)) {}
  // A share still stored at exit: its capture thread is stopped and joined; its room is let go.
  ~ScreenAudioState();

  [[nodiscard]] ScreenAudioServices& services() { return services_; }
  [[nodiscard]] async::AsyncMutex& mutex() { return mutex_; }
  // Guarded by mutex().
  [[nodiscard]] std::optional<AudioShareSession>& session() { return session_; }

 private:
  ScreenAudioServices services_;
  async::AsyncMutex mutex_;
  std::optional<AudioShareSession> session_;
};

// Null on success, else the failure's display text. Replaces a running share (closing it first).
[[nodiscard]] async::Task<std::optional<std::string>> screen_audio_start(ScreenAudioState& state,
                                                                         std::string url,
                                                                         std::string token,
                                                                         std::string owner = {});
// Ends the share if there is one, and with an owner only a share of that owner: a late stop of
// an earlier share never ends a newer one. Never fails.
[[nodiscard]] async::Task<void> screen_audio_stop(ScreenAudioState& state,
                                                  std::optional<std::string> owner = std::nullopt);

// Hands every chunk to the source, one 10 ms frame at a time, until the channel closes, the
// stop flag is set or the source refuses a frame. Ending for any reason but the stop flag means
// the share went silent (the capture died): it then sets the stop flag and closes the room.
[[nodiscard]] async::Task<void> screen_audio_pump(
    std::shared_ptr<platform::room::AudioSource> source, ChunkReceiver chunks, StopFlag stop,
    std::shared_ptr<platform::room::Room> room);
// Sets the stop flag when the room disconnects or its event stream ends.
[[nodiscard]] async::Task<void> watch_audio_room(async::Receiver<platform::room::RoomEvent> events,
                                                 StopFlag stop);

// Closes the room, giving it at most kRoomCloseLimit; its outcome is ignored.
[[nodiscard]] async::Task<void> close_share_room(std::shared_ptr<platform::room::Room> room);

}  // namespace morvo::screen_audio
