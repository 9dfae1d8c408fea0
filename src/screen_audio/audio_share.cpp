#include "screen_audio/audio_share.h"

#include <exception>
#include <utility>
#include <variant>

#include "async/blocking.h"
#include "async/oneshot.h"
#include "async/spawn.h"
#include "async/time.h"

#include <asio/this_coro.hpp>

namespace morvo::screen_audio {

namespace room = platform::room;

room::TrackPublishOptions screen_audio_publish_options() {
  room::TrackPublishOptions options;
  options.audio_encoding = room::AudioEncoding{kShareMaxBitrateBps};
  options.dtx = false;
  options.red = false;
  options.source = room::TrackSource::ScreenShareAudio;
  return options;  // simulcast and everything else: the client's defaults
}

room::RoomOptions screen_audio_room_options() {
  room::RoomOptions options;
  options.auto_subscribe = false;
  return options;
}

ScreenAudioState::~ScreenAudioState() {
  if (session_) {
    session_->stop.set();
    if (session_->thread) session_->thread->stop_and_join();
  }
}

async::Task<void> close_share_room(std::shared_ptr<room::Room> room) {
  if (!room) co_return;
  try {
    (void)co_await async::with_timeout(kRoomCloseLimit, room->close());
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    // A close that throws still ends the share.
  }
}

namespace {

// Stops a share: the flag first (the capture thread and the pump end by it), then its room,
// then the wait for the capture thread's end.
async::Task<void> end_session(AudioShareSession session) {
  session.stop.set();
  co_await close_share_room(session.room);
  // The job is named: GCC 12 destroys a temporary passed by value into co_await twice.
  if (std::shared_ptr<CaptureThread> thread = std::move(session.thread)) {
    auto join = [thread] { thread->stop_and_join(); };
    co_await async::spawn_blocking(std::move(join));
  }
}

// The capture's answer, or empty when none came within kStartWait or the thread ended without
// one.
async::Task<std::optional<StartAnswer>> wait_audio_started(
    async::OneshotReceiver<StartAnswer> reply) {
  auto answer = co_await async::with_timeout(kStartWait, reply.recv());
  if (!answer) co_return std::nullopt;
  co_return std::move(*answer);
}

}  // namespace

async::Task<std::optional<std::string>> screen_audio_start(ScreenAudioState& state, std::string url,
                                                           std::string token, std::string owner) {
  auto lock = co_await state.mutex().lock();
  std::optional<AudioShareSession> earlier = std::exchange(state.session(), std::nullopt);
  if (earlier) co_await end_session(std::move(*earlier));

  ScreenAudioServices& services = state.services();
  auto connected = co_await services.rooms.connect(std::move(url), std::move(token),
                                                   screen_audio_room_options());
  if (!connected.ok()) co_return connected.error().text;
  room::Connection connection = std::move(connected.value());

  StopFlag stop;
  const room::AudioSourceOptions no_processing{};
  auto source = services.rooms.create_audio_source(no_processing, kShareRateHz, kShareChannels,
                                                   kSourceQueueMs);
  room::LocalTrack track{std::string(kTrackName), source};
  auto [chunk_sender, chunk_receiver] = chunk_channel();
  auto [reply_sender, reply_receiver] = async::oneshot<StartAnswer>();
  AudioShareSession session{
      std::move(owner), connection.room, stop,
      std::make_shared<CaptureThread>(std::move(reply_sender), stop, std::move(chunk_sender),
                                      services.capture)};

  std::optional<std::string> failure;
  auto answer = co_await wait_audio_started(std::move(reply_receiver));
  if (!answer) {
    failure = std::string(kNotCapturedText);
  } else if (auto* text = std::get_if<std::string>(&*answer)) {
    failure = std::move(*text);
  }
  if (!failure) {
    auto options = screen_audio_publish_options();
    auto published =
        co_await connection.room->local_participant().publish_track(std::move(track), options);
    if (!published.ok()) failure = published.error().text;
  }
  if (failure) {
    co_await end_session(std::move(session));
    co_return failure;
  }

  const async::Executor executor = co_await asio::this_coro::executor;
  async::spawn(executor, screen_audio_pump(std::move(source), std::move(chunk_receiver), stop,
                                           connection.room));
  async::spawn(executor, watch_audio_room(std::move(connection.events), stop));
  state.session() = std::move(session);
  co_return std::nullopt;
}

async::Task<void> screen_audio_stop(ScreenAudioState& state, std::optional<std::string> owner) {
  std::optional<AudioShareSession> session;
  {
    auto lock = co_await state.mutex().lock();
    const bool others = owner && state.session() && state.session()->owner != *owner;
    if (!others) session = std::exchange(state.session(), std::nullopt);
  }
  if (session) co_await end_session(std::move(*session));
}

async::Task<void> screen_audio_pump(std::shared_ptr<room::AudioSource> source, ChunkReceiver chunks,
                                    StopFlag stop, std::shared_ptr<room::Room> room) {
  for (;;) {
    std::optional<Chunk> chunk = co_await chunks.recv();
    if (!chunk || stop.is_set()) break;
    const room::AudioFrameView frame{*chunk, kShareRateHz, kShareChannels,
                                     kShareFrameSamplesPerChannel};
    auto taken = co_await source->capture_frame(frame);
    if (!taken.ok()) break;
  }
  if (stop.is_set()) co_return;
  // The capture died (or the source gave up) while the share runs: nothing will be heard any
  // more, so the share ends instead of leaving a silent track joined until the user stops.
  stop.set();
  co_await close_share_room(std::move(room));
}

async::Task<void> watch_audio_room(async::Receiver<room::RoomEvent> events, StopFlag stop) {
  for (;;) {
    auto event = co_await events.recv();
    if (!event || std::holds_alternative<room::Disconnected>(*event)) break;
  }
  stop.set();
}

}  // namespace morvo::screen_audio
