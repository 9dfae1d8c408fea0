#include "screen_capture/capture_session.h"

#include "async/blocking.h"
#include "async/thread_name.h"
#include "async/time.h"
#include "screen_capture/capture_thread.h"

namespace morvo::screen_capture {

nlohmann::json build_ended_event() { return {{"type", "ended"}, {"reason", "stopped"}}; }

void SessionSignals::send_ended_once() {
  if (ended_sent_.exchange(true) || !events_) return;
  try {
    events_->send(build_ended_event());
  } catch (...) {  // NOLINT(bugprone-empty-catch)
    // A page that is gone drops the event.
  }
}

async::Task<void> close_room_bounded(std::shared_ptr<platform::room::Room> room,
                                     std::chrono::milliseconds deadline) {
  if (!room) co_return;
  try {
    (void)co_await async::with_timeout(deadline, room->close());
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    // The close's own failure changes nothing here.
  }
}

namespace {

// Joins the threads of a session (or of one retired room) on the blocking pool, so that no task
// worker waits for a capture request or a pump pass to end.
async::Task<void> join_off_workers(std::unique_ptr<OwnedThread> thread) {
  if (!thread) co_return;
  // Named, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
  auto join = [owned = std::shared_ptr<OwnedThread>(std::move(thread))]() mutable {
    owned.reset();
  };
  co_await async::spawn_blocking(std::move(join));
}

// A plain function (not a coroutine) so that the thread's arguments are built outside any
// coroutine frame.
std::unique_ptr<OwnedThread> start_capture_thread(StartReplySender reply,
                                                  std::optional<Source> source,
                                                  const std::shared_ptr<LatestFrame>& frame,
                                                  const std::shared_ptr<SessionSignals>& signals,
                                                  const ScreenCaptureServices& services) {
  CaptureThreadArgs args{std::move(reply), std::move(source), frame,           signals,
                         services.screens, services.clock,    services.timings};
  return std::make_unique<OwnedThread>([signals] { signals->stop(); },
                                       std::thread([args = std::move(args)]() mutable {
                                         async::name_this_thread("morvo-screen");
                                         screen_capture_thread(std::move(args));
                                       }));
}

}  // namespace

async::Task<void> stop_capture_session(CaptureSession session,
                                       std::chrono::milliseconds close_deadline) {
  session.signals->stop();
  if (session.room) {
    session.room->retired->store(true);
    co_await close_room_bounded(std::move(session.room->room), close_deadline);
    co_await join_off_workers(std::move(session.room->pump));
  }
  co_await join_off_workers(std::move(session.capture_thread));
}

async::Task<bool> pick_source(ScreenCaptureState& state, std::optional<Source> source,
                              std::shared_ptr<bridge::Channel> events) {
  ScreenCaptureServices& services = state.services();
  std::uint64_t my_generation = 0;
  {
    auto guarded = co_await state.lock();
    my_generation = ++guarded->generation;
    if (auto earlier = std::exchange(guarded->session, std::nullopt)) {
      co_await stop_capture_session(std::move(*earlier), services.timings.room_close_deadline);
    }
  }

  auto signals = std::make_shared<SessionSignals>(std::move(events));
  auto frame = std::make_shared<LatestFrame>();
  // Built member by member: GCC 12 miscompiles braced aggregates of non-trivial members inside
  // coroutines (reference counts went wrong here).
  auto reply = start_reply_channel();
  StartReplyReceiver receiver = std::move(reply.second);
  auto capture_thread =
      start_capture_thread(std::move(reply.first), std::move(source), frame, signals, services);

  auto wait_started = [&receiver] { return receiver.wait(); };
  const bool started = co_await async::spawn_blocking(std::move(wait_started));
  if (!started) {
    co_await join_off_workers(std::move(capture_thread));
    co_return false;
  }

  auto guarded = co_await state.lock();
  if (guarded->generation != my_generation) {
    // A newer pick or a stop began while this one waited: it wins, this capture ends.
    co_await join_off_workers(std::move(capture_thread));
    co_return false;
  }
  if (auto other = std::exchange(guarded->session, std::nullopt)) {
    co_await stop_capture_session(std::move(*other), services.timings.room_close_deadline);
  }
  guarded->session.emplace();
  guarded->session->signals = signals;
  guarded->session->frame = frame;
  guarded->session->capture_thread = std::move(capture_thread);
  co_return true;
}

async::Task<void> stop_share(ScreenCaptureState& state) {
  std::optional<CaptureSession> session;
  {
    auto guarded = co_await state.lock();
    ++guarded->generation;
    session = std::exchange(guarded->session, std::nullopt);
  }
  if (session)
    co_await stop_capture_session(std::move(*session),
                                  state.services().timings.room_close_deadline);
}

}  // namespace morvo::screen_capture
