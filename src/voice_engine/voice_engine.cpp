#include "voice_engine/voice_engine.h"

#include <exception>
#include <utility>

#include "async/blocking.h"
#include "async/spawn.h"
#include "async/time.h"
#include "voice_engine/network_stats.h"
#include "voice_engine/participants_state.h"
#include "voice_engine/room_event_loop.h"

namespace morvo::voice_engine {

namespace {

// Takes the current session out of the engine, leaving none.
async::Task<SharedVoiceSession> take_session(VoiceEngine& engine) {
  auto current = co_await engine.current().lock();
  co_return std::exchange(*current, nullptr);
}

}  // namespace

async::Task<SharedVoiceSession> current_session(VoiceEngine& engine) {
  auto current = co_await engine.current().lock();
  co_return *current;
}

async::Task<void> stop_session(SharedVoiceSession session) {
  session->stop.set();
  auto room = session->room;
  // The outcome does not matter: a failed close, one that throws or one that never finishes
  // still ends the call.
  try {
    (void)co_await async::with_timeout(kRoomCloseDeadline, room->close());
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): see above
  }
  // The call's threads see the flag within one watch step or block wait; a new call opens its
  // devices only after they have let theirs go. The wait is bounded (call_thread.h).
  if (session->threads.any()) {
    // Named: GCC 12 copies a temporary argument of an awaited call bytewise (a double release).
    auto join = [session] { session->threads.join_all(kCallThreadJoinBound); };
    co_await async::spawn_blocking(std::move(join));
  } else {
    session->threads.join_all(std::chrono::milliseconds(0));
  }
}

async::Task<std::optional<std::string>> voice_connect(VoiceEngine& engine, ConnectRequest request) {
  VoiceServices& services = engine.services();
  const std::uint64_t my_generation = engine.next_generation();

  if (auto earlier = co_await take_session(engine)) co_await stop_session(std::move(earlier));

  audio::SharedEventSink events = std::move(request.events);
  const auto mode = native_mic::parse_suppression_mode(request.suppression);
  native_mic::EchoPath echo =
      native_mic::EchoPath::create(mode, request.echo_cancellation, services.processing);

  auto connected = co_await services.rooms.connect(std::move(request.url), std::move(request.token),
                                                   platform::room::RoomOptions{});
  if (!connected.ok()) co_return connected.error().text;
  platform::room::Connection connection = std::move(connected.value());

  CallGuard guard(services.priority);
  auto session = std::make_shared<VoiceSession>(connection.room, events, std::move(echo),
                                                std::move(request.device),
                                                std::move(request.speaker), std::move(guard));

  std::optional<std::string> playback_failure;
  try {
    session->threads.add(services.start_playback(
        services.audio,
        PlaybackOutputArgs{session->events, session->mixer, session->output_gain, session->stop,
                           session->playback_device, session->echo}));
  } catch (const std::exception& e) {
    playback_failure = e.what();
  }
  if (playback_failure) {
    // The half-built call goes the way of every teardown; its guard uncounts it on release.
    co_await stop_session(std::move(session));
    co_return playback_failure;
  }

  async::spawn(services.tasks, room_event_loop(session, std::move(connection.events)));
  async::spawn(services.tasks, network_stats_task(session, services.priority));
  co_await emit_participants_state(session);

  SharedVoiceSession to_stop;
  {
    auto current = co_await engine.current().lock();
    if (engine.generation() == my_generation) {
      to_stop = std::exchange(*current, session);
    } else {
      to_stop = session;
    }
  }
  session.reset();
  if (to_stop) co_await stop_session(std::move(to_stop));
  co_return std::nullopt;
}

async::Task<void> voice_disconnect(VoiceEngine& engine) {
  engine.next_generation();
  if (auto session = co_await take_session(engine)) co_await stop_session(std::move(session));
}

async::Task<void> voice_shutdown(VoiceEngine& engine) {
  // Same as leaving: stop_session bounds the close by the exit deadline.
  co_await voice_disconnect(engine);
}

}  // namespace morvo::voice_engine
