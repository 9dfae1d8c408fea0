/*
 * Connects a picked session to a room and keeps its track fed, and renders previews of the same
 * stored picture. publish_share checks the session, connects, publishes the track, retires an
 * earlier room and only then starts a watcher and a pump for the new one. The pump copies pictures
 * from the shared LatestFrame, so capture and sending never wait for each other beyond that copy.
 * Two flags end the work: the session's stop signal covers the whole share, while `retired` covers
 * a single room.
 */
#include "screen_capture/share_room.h"

#include <libyuv/convert_argb.h>

#include <vector>

#include "async/blocking.h"
#include "async/spawn.h"
#include "async/thread_name.h"
#include "screen_capture/picture_encoding.h"

namespace morvo::screen_capture {

namespace room = platform::room;

namespace {

// Everything the pump thread touches, held by shared pointers, so the loop never has to reach into
// the CaptureSession or take the state lock.
struct PumpArgs {
  std::shared_ptr<SessionSignals> signals;
  std::shared_ptr<std::atomic<bool>> retired;
  std::shared_ptr<LatestFrame> frame;
  std::shared_ptr<room::VideoSource> source;
  std::shared_ptr<CaptureClock> clock;
  std::chrono::milliseconds period;
};

// Sends the newest picture again on every pass until a newer one is stored, so the track
// carries a steady ~30 frames a second whatever the capture rate.
void publish_frame_thread(PumpArgs args) {
  CaptureClock& clock = *args.clock;
  const auto start = clock.now();
  // Both flags are read once per pass, so a stop takes effect only after the current send and
  // sleep; a thread joining the pump must expect that delay.
  while (!args.signals->stopped() && !args.retired->load()) {
    // Works on a copy, so the frame mutex is free again while the source takes the picture and the
    // capture callback can store the next one.
    if (auto copy = copy_latest(*args.frame)) {
      args.source->capture_frame(*copy, room::VideoRotation::R0,
                                 frame_timestamp_us(start, clock.now()));
    }
    clock.sleep_for(args.period);
  }
}

// Ends the session when its room drops on its own: a close by the session itself (stop, pick, a
// later publish) has retired the room or set the stop flag first and sends nothing.
async::Task<void> watch_share_room(async::Receiver<room::RoomEvent> events,
                                   std::shared_ptr<SessionSignals> signals,
                                   std::shared_ptr<std::atomic<bool>> retired) {
  // The loop also ends when the event channel closes without a Disconnected event; both cases are
  // handled alike below.
  while (auto event = co_await events.recv()) {
    if (std::holds_alternative<room::Disconnected>(*event)) break;
  }
  // Whoever closes the room on purpose must set `retired` before closing it, or this watcher would
  // take the close for a drop and stop the whole session.
  if (retired->load()) co_return;
  if (signals->stop()) signals->send_ended_once();
}

// A plain function (not a coroutine): GCC 12 miscompiles braced aggregates of non-trivial
// members inside coroutines.
std::unique_ptr<OwnedThread> start_frame_pump(const CaptureSession& session,
                                              const std::shared_ptr<std::atomic<bool>>& retired,
                                              std::shared_ptr<room::VideoSource> source,
                                              const ScreenCaptureServices& services) {
  PumpArgs args{session.signals,   retired,        session.frame,
                std::move(source), services.clock, services.timings.frame_period};
  // The lambda sets the same flag the loop tests, so the owner of the thread has a way to end the
  // loop as well as the thread itself.
  return std::make_unique<OwnedThread>([retired] { retired->store(true); },
                                       std::thread([args = std::move(args)]() mutable {
                                         async::name_this_thread("morvo-share-pub");
                                         publish_frame_thread(std::move(args));
                                       }));
}

room::LocalTrack screen_track(std::shared_ptr<room::VideoSource> source) {
  room::LocalTrack track;
  track.name = std::string(kScreenTrackName);
  track.source = std::move(source);
  return track;
}

}  // namespace

std::int64_t frame_timestamp_us(CaptureClock::TimePoint start, CaptureClock::TimePoint now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
  // Two clock readings within the same microsecond give 0, which is raised to 1; a gap of 33 ms
  // gives 33000.
  return elapsed < 1 ? 1 : elapsed;
}

room::TrackPublishOptions screen_publish_options(std::uint32_t kbps) {
  room::TrackPublishOptions options;
  // kbps becomes bits per second, widened first so that large values cannot wrap: 2500 gives
  // 2500000, and 5000000 gives 5000000000, which would not fit in 32 bits.
  options.video_encoding = room::VideoEncoding{std::uint64_t{kbps} * 1000, kScreenMaxFramerate};
  options.video_codec = room::VideoCodec::H264;
  options.simulcast = false;
  options.source = room::TrackSource::ScreenShare;
  return options;
}

async::Task<std::optional<std::string>> publish_share(ScreenCaptureState& state, std::string url,
                                                      std::string token, std::uint32_t kbps) {
  ScreenCaptureServices& services = state.services();
  // Held until the coroutine returns. That keeps the `session` reference below valid across each
  // co_await, and it makes other users of the state, preview_share among them, wait until
  // publishing is done.
  auto guarded = co_await state.lock();
  if (!guarded->session) co_return std::string(kNothingPicked);
  CaptureSession& session = *guarded->session;
  if (session.signals->stopped()) co_return std::string(kShareStopped);
  room::VideoResolution resolution;
  {
    // The inner scope frees this mutex before the first co_await that follows. A std::mutex must
    // be unlocked by the thread that locked it, and a coroutine may resume on another one.
    std::lock_guard lock(session.frame->mutex);
    if (!session.frame->picture) co_return std::string(kNoPictureYet);
    // The source gets the size of the picture stored at this moment; later pictures do not change
    // it.
    resolution = {session.frame->picture->width, session.frame->picture->height};
  }

  room::RoomOptions room_options;
  room_options.auto_subscribe = false;  // the share room only publishes
  auto connected = co_await services.rooms.connect(std::move(url), std::move(token), room_options);
  // Nothing in the session has changed yet, so an earlier room keeps running after a failed
  // connect.
  if (!connected.ok()) co_return connected.error().text;
  room::Connection connection = std::move(connected.value());

  auto source = services.rooms.create_video_source(resolution, true);
  room::LocalTrack track = screen_track(source);
  const room::TrackPublishOptions options = screen_publish_options(kbps);
  auto published =
      co_await connection.room->local_participant().publish_track(std::move(track), options);
  // The room is already joined here, so it has to be closed before the error is returned. An
  // earlier share is still untouched.
  if (!published.ok()) {
    co_await close_room_bounded(connection.room, services.timings.room_close_deadline);
    co_return published.error().text;
  }

  // A second publish on one session: the earlier room is closed, not leaked.
  if (auto earlier = std::exchange(session.room, std::nullopt)) {
    // Set before the close, so the old room's watcher stays quiet and the session lives on for the
    // new room. It also ends the old pump's loop.
    earlier->retired->store(true);
    co_await close_room_bounded(std::move(earlier->room), services.timings.room_close_deadline);
    auto pump = std::shared_ptr<OwnedThread>(std::move(earlier->pump));
    auto join = [pump]() mutable { pump.reset(); };  // named: see join_off_workers
    co_await async::spawn_blocking(std::move(join));
  }

  // A fresh flag for each room, shared by its watcher, its pump and session.room; reusing the
  // earlier one, already true, would end the new pump at once.
  auto retired = std::make_shared<std::atomic<bool>>(false);
  auto executor = co_await asio::this_coro::executor;
  async::spawn(executor, watch_share_room(std::move(connection.events), session.signals, retired));
  session.room.emplace();
  session.room->room = std::move(connection.room);
  session.room->retired = retired;
  session.room->pump = start_frame_pump(session, retired, source, services);
  co_return std::nullopt;
}

std::optional<std::string> render_preview(LatestFrame& frame) {
  // Converts and encodes in place rather than from a copy, so a new captured picture waits to be
  // stored until this is done.
  std::lock_guard lock(frame.mutex);
  if (!frame.picture) return std::nullopt;
  const room::I420Frame& picture = *frame.picture;
  const std::uint32_t stride = picture.width * 4;
  // Rows are packed without padding: a 1280 x 720 picture takes 5120 bytes a row and 3686400 in
  // all.
  std::vector<std::uint8_t> rgba(std::size_t{stride} * picture.height);
  // libyuv's ABGR is red, green, blue, alpha in memory.
  libyuv::I420ToABGR(picture.data_y.data(), static_cast<int>(picture.stride_y),
                     picture.data_u.data(), static_cast<int>(picture.stride_u),
                     picture.data_v.data(), static_cast<int>(picture.stride_v), rgba.data(),
                     static_cast<int>(stride), static_cast<int>(picture.width),
                     static_cast<int>(picture.height));
  return encode_png_data_url(rgba, stride, picture.width, picture.height, kRgbaOffsets);
}

async::Task<std::optional<std::string>> preview_share(ScreenCaptureState& state) {
  std::shared_ptr<LatestFrame> frame;
  {
    // The state lock is dropped at the end of this scope, before the slow rendering. The shared
    // pointer keeps the picture alive even if the session ends meanwhile.
    auto guarded = co_await state.lock();
    if (guarded->session) frame = guarded->session->frame;
  }
  if (!frame) co_return std::nullopt;
  // Named, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
  auto render = [frame] { return render_preview(*frame); };
  co_return co_await async::spawn_blocking(std::move(render));
}

}  // namespace morvo::screen_capture
