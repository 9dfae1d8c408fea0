#pragma once
// A share's capture session and the managed state that holds it (state `state`).
//
// screen_capture_pick starts a capture thread for the chosen source and answers once the first
// picture is stored; screen_capture_publish (share_room.h) later sends the pictures into a room;
// screen_capture_stop or the next pick ends the session. At most one session is stored.
//
// Pick generations: every pick and every stop takes a new number under the state's lock. A pick
// whose first picture arrives after a newer pick or a stop began stops its own capture and
// answers false, leaving the stored session alone: the latest-started pick wins, and a slow
// earlier pick never replaces (or kills) a newer live share.
//
// Threads: command tasks on the async runtime hold the state's async mutex; the capture thread
// and the frame pump are OS threads owned by the session (joined when it is stopped); the
// capturer's callback runs on the capture thread. Flags are plain atomics, set once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "async/async_mutex.h"
#include "async/task.h"
#include "bridge/ipc.h"
#include "platform/room/room.h"
#include "platform/screen/screen.h"
#include "screen_capture/capture_clock.h"
#include "screen_capture/frame_store.h"
#include "screen_capture/source.h"
#include "screen_capture/source_listing.h"

namespace morvo::screen_capture {

struct CaptureTimings {
  std::chrono::milliseconds frame_period{33};  // capture requests and pump frames
  std::chrono::seconds no_picture_limit{180};  // a pick gives up after this without a picture
  std::chrono::milliseconds room_close_deadline{1500};  // every room close on the share paths
  ListingTimings listing;
};

struct ScreenCaptureServices {
  std::shared_ptr<platform::screen::ScreenPlatform> screens;
  platform::room::RoomClient& rooms;
  std::function<std::optional<std::string>()> running_game;  // blocking; may be empty (no game)
  std::shared_ptr<CaptureClock> clock;
  CaptureTimings timings;
};

// What the session's threads and tasks share: the stop flag and the pick's event channel with
// its one "ended" event.
class SessionSignals {
 public:
  explicit SessionSignals(std::shared_ptr<bridge::Channel> events) : events_(std::move(events)) {}

  [[nodiscard]] bool stopped() const { return stop_.load(); }
  // Sets the flag; true when this call set it.
  bool stop() { return !stop_.exchange(true); }

  // {"type": "ended", "reason": "stopped"} on the pick's channel, at most once per session; a
  // failed delivery is ignored.
  void send_ended_once();

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_sent_{false};
  const std::shared_ptr<bridge::Channel> events_;
};

[[nodiscard]] nlohmann::json build_ended_event();

// An OS thread that is told to stop and joined when this is destroyed: never a detached or
// joinable-at-destruction thread, whoever drops the session.
class OwnedThread {
 public:
  OwnedThread(std::function<void()> request_stop, std::thread thread)
      : request_stop_(std::move(request_stop)), thread_(std::move(thread)) {}
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;
  ~OwnedThread() {
    request_stop_();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::function<void()> request_stop_;
  std::thread thread_;
};

// A published room of the session, with its frame pump.
struct ShareRoom {
  std::shared_ptr<platform::room::Room> room;
  // Set before the session itself closes the room, so its watcher does not take the close for
  // a drop; also ends this room's frame pump.
  std::shared_ptr<std::atomic<bool>> retired;
  std::unique_ptr<OwnedThread> pump;
};

struct CaptureSession {
  std::shared_ptr<SessionSignals> signals;
  std::shared_ptr<LatestFrame> frame;
  std::optional<ShareRoom> room;
  std::unique_ptr<OwnedThread> capture_thread;
};

class ScreenCaptureState {
 public:
  struct Guarded {
    std::optional<CaptureSession> session;
    std::uint64_t generation = 0;  // +1 at every pick and every stop
  };

  explicit ScreenCaptureState(ScreenCaptureServices services) : services_(std::move(services)) {}
  ScreenCaptureState(const ScreenCaptureState&) = delete;
  ScreenCaptureState& operator=(const ScreenCaptureState&) = delete;

  [[nodiscard]] ScreenCaptureServices& services() { return services_; }
  [[nodiscard]] async::Task<async::AsyncLocked<Guarded>::Access> lock() { return guarded_.lock(); }

 private:
  ScreenCaptureServices services_;
  async::AsyncLocked<Guarded> guarded_;
};

// Closes `room` and waits for it at most `deadline`; the result is ignored. The caller's task must
// have a strand of its own.
async::Task<void> close_room_bounded(std::shared_ptr<platform::room::Room> room,
                                     std::chrono::milliseconds deadline);

// Sets the session's stop flag, closes its room (bounded), and joins its threads off the task
// workers.
async::Task<void> stop_capture_session(CaptureSession session,
                                       std::chrono::milliseconds close_deadline);

// screen_capture_pick: true once a capture of `source` runs and its first picture is stored.
async::Task<bool> pick_source(ScreenCaptureState& state, std::optional<Source> source,
                              std::shared_ptr<bridge::Channel> events);

// screen_capture_stop: takes the session out and stops it. Never fails.
async::Task<void> stop_share(ScreenCaptureState& state);

}  // namespace morvo::screen_capture
