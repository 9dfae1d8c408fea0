#include "voice_engine/microphone_commands.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "async/blocking.h"
#include "async/channel.h"
#include "async/spawn.h"
#include "async/thread_name.h"
#include "async/time.h"
#include "native_mic/mic_processing_parts.h"
#include "platform/audio/audio_host.h"
#include "voice_engine/mic_sender.h"
#include "voice_engine/participants_state.h"
#include "voice_engine/soundboard_clip.h"

namespace morvo::voice_engine {

namespace {

namespace room = platform::room;
using audio::kFrameSamples;

constexpr std::uint32_t kRateHz = audio::kMixRateHz;
constexpr std::uint32_t kSilentFramesAfterClip = 20;

native_mic::MicThreadCounters counters_of(const std::shared_ptr<MicStats>& stats) {
  native_mic::MicThreadCounters c;
  c.owner = stats;
  c.longest_processing_us = &stats->longest_processing_us;
  c.slow_frames = &stats->slow_frames;
  c.agc_gain_centi_db = &stats->agc_gain_centi_db;
  c.frames = &stats->frames;
  c.gate_open_frames = &stats->gate_open_frames;
  return c;
}

// Starts the microphone; fills `cell` on success. Everything made here is released on failure,
// the frame channel's receiver with it, so a thread that runs (or starts late) ends at its next
// frame.
async::Task<std::optional<std::string>> start_microphone(VoiceEngine& engine,
                                                         const SharedVoiceSession& session,
                                                         std::optional<MicPublication>& cell,
                                                         const MicThreadStarter& starter,
                                                         std::chrono::milliseconds start_wait) {
  auto source =
      engine.services().rooms.create_audio_source(room::AudioSourceOptions{}, kRateHz, 1, 0);
  auto [frame_tx, frame_rx] = async::unbounded_channel<MicFrame>();
  auto muted = std::make_shared<std::atomic<bool>>(false);
  auto [reply_tx, reply_rx] = native_mic::start_reply_channel();
  auto frames = std::make_shared<ChannelFrameSender>(std::move(frame_tx),
                                                     async::ClockReader(engine.services().tasks));

  native_mic::MicThreadArgs args{
      .start_reply = std::move(reply_tx),
      .echo = session->echo,
      .device_events = session->events,
      .capture_device = session->capture_device,
      .stop = session->stop,
      .muted = muted,
      .frame_receiver_gone = [frames] { return frames->receiver_gone(); },
      .input_gain = session->input_gain,
      .gate_db = session->gate_db,
      .counters = counters_of(session->mic_stats),
      .suppression_events = session->events,
      .frames = native_mic::FrameSink(session->events, frames),
  };
  frames.reset();
  try {
    session->threads.add(starter(engine.services().audio, std::move(args)));
  } catch (const std::exception& error) {
    co_return std::string(error.what());
  }

  std::optional<native_mic::StartResult> reply;
  try {
    auto receiver = std::make_shared<native_mic::StartReplyReceiver>(std::move(reply_rx));
    auto wait = [receiver, start_wait] { return receiver->wait_for(start_wait); };
    reply = co_await async::spawn_blocking(std::move(wait));
  } catch (const std::exception& error) {
    co_return std::string(error.what());
  }
  if (!reply) co_return std::string(native_mic::kMicrophoneDidNotStart);
  if (auto* text = std::get_if<std::string>(&*reply)) co_return *text;

  room::TrackPublishOptions options;
  options.source = room::TrackSource::Microphone;
  // Arguments of awaited calls are named locals: GCC mishandles braced temporaries there.
  room::LocalTrack track{"microphone", source};
  auto published =
      co_await session->room->local_participant().publish_track(std::move(track), options);
  if (!published.ok()) co_return published.error().text;

  async::spawn(engine.services().tasks,
               mic_sender_task(std::move(frame_rx), source, muted, session->mic_stats));
  cell = MicPublication{published.value(), muted};
  co_return std::nullopt;
}

}  // namespace

CallThread start_mic_capture_thread(platform::audio::AudioHost& host,
                                    native_mic::MicThreadArgs args) {
  return CallThread([&host, args = std::move(args)]() mutable {
    async::name_this_thread("morvo-mic");
    native_mic::mic_capture_thread(
        std::move(args),
        native_mic::MicThreadEnvironment{.host = host,
                                         .clock = audio::steady_clock(),
                                         .delays = {},
                                         .parts = native_mic::real_mic_processor_parts()});
  });
}

async::Task<std::optional<std::string>> voice_set_mic(VoiceEngine& engine, bool enabled,
                                                      MicThreadStarter starter,
                                                      std::chrono::milliseconds start_wait) {
  SharedVoiceSession session = co_await current_session(engine);
  if (!session) co_return std::nullopt;
  {
    auto cell = co_await session->mic.lock();
    if (cell->has_value()) {
      (*cell)->muted->store(!enabled);
      if (enabled) {
        (*cell)->track->unmute();
      } else {
        (*cell)->track->mute();
      }
    } else if (enabled) {
      auto failure = co_await start_microphone(engine, session, *cell, starter, start_wait);
      if (failure) co_return failure;  // no "state" event after a failed start
    }
  }
  co_await emit_participants_state(session);
  co_return std::nullopt;
}

async::Task<void> soundboard_pump(SharedSoundboardQueue queue, audio::StopFlag stop,
                                  std::shared_ptr<room::AudioSource> source) {
  async::Interval interval(co_await async::current_time(), std::chrono::milliseconds(10));
  std::uint32_t countdown = 0;
  std::array<std::int16_t, kFrameSamples> frame{};
  while (!stop.is_set()) {
    (void)co_await interval.tick();
    const bool had_samples = queue->take(frame);
    if (had_samples) {
      countdown = kSilentFramesAfterClip;
    } else if (countdown == 0) {
      continue;
    } else {
      --countdown;
    }
    const room::AudioFrameView view{.data = frame,
                                    .sample_rate_hz = kRateHz,
                                    .channels = 1,
                                    .samples_per_channel = kFrameSamples};
    auto taken = co_await source->capture_frame(view);
    if (!taken.ok()) break;
  }
  queue->end();
}

async::Task<std::optional<std::string>> voice_play_sound(VoiceEngine& engine,
                                                         bridge::BodyPieces* body) {
  if (body == nullptr) co_return std::string(kExpectedRawClip);
  const std::size_t count = body->length() / 2;  // a trailing odd byte is ignored
  if (count > kMaxClipSamples) co_return std::string(kClipTooLong);

  SharedVoiceSession session = co_await current_session(engine);
  if (!session) co_return std::nullopt;  // the clip is dropped, and the page stops sending it
  // Made before the cell is locked: a minute's buffer is taken while no other clip waits on it.
  auto clip = std::make_shared<SoundboardClip>(count);

  SoundboardQueue::PushResult pushed = SoundboardQueue::PushResult::ended;
  {
    auto cell = co_await session->soundboard.lock();
    if (!cell->has_value()) {
      auto source =
          engine.services().rooms.create_audio_source(room::AudioSourceOptions{}, kRateHz, 1, 0);
      room::LocalTrack track{"soundboard", source};
      room::TrackPublishOptions options;
      auto published =
          co_await session->room->local_participant().publish_track(std::move(track), options);
      if (!published.ok()) co_return published.error().text;
      auto queue = std::make_shared<SoundboardQueue>();
      async::spawn(engine.services().tasks, soundboard_pump(queue, session->stop, source));
      *cell = queue;
    }
    pushed = (**cell)->push(clip);
  }
  switch (pushed) {
    case SoundboardQueue::PushResult::queued:
      break;
    case SoundboardQueue::PushResult::full:
      co_return std::string(kSoundboardFull);
    case SoundboardQueue::PushResult::ended:
      // Clips queued behind a pump that has ended would never play: say so instead.
      co_return std::string(kSoundboardStopped);
  }

  // Queued with its first sample still to come, and the cell let go: the pump plays the clip as
  // its pieces arrive, and clips sent meanwhile queue up behind it. A body cut short throws here,
  // and the clip ends at what came.
  ClipWriter writer(std::move(clip));
  for (;;) {
    std::optional<bridge::Bytes> piece = co_await body->next();
    if (!piece) break;
    writer.write(*piece);
  }
  co_return std::nullopt;
}

namespace {

async::Task<bridge::ReplyValue> set_mic_body(bridge::Call& call) {
  const bool enabled = call.arg<bool>("enabled");
  auto engine = call.state<VoiceEngine>("engine");
  co_return bridge::ReplyValue::from_error(co_await voice_set_mic(*engine, enabled));
}

async::Task<bridge::ReplyValue> play_sound_body(bridge::Call& call) {
  bridge::BodyPieces* body = call.body_pieces();
  auto engine = call.state<VoiceEngine>("engine");
  co_return bridge::ReplyValue::from_error(co_await voice_play_sound(*engine, body));
}

}  // namespace

void register_microphone_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.register_task("voice_set_mic", set_mic_body);
  dispatcher.register_task("voice_play_sound", play_sound_body);
  // A clip too long to play is refused on its announced length, before its bytes travel; one
  // that may come plays from its first piece on.
  dispatcher.limit_body("voice_play_sound", kMaxClipSamples * 2 + 1, std::string(kClipTooLong));
  dispatcher.stream_body("voice_play_sound");
}

}  // namespace morvo::voice_engine
