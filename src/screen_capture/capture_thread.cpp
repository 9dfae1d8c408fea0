/*
 * Runs one capture from the source check to the release of the capturer, on the calling thread.
 * The reply is held both here, for sending false on failure, and in the callback's state, for the
 * first picture. The loop looks into the shared frame store to learn whether a picture has
 * arrived, which decides whether an end counts as a failed pick or an ended share.
 */
#include "screen_capture/capture_thread.h"

#include <algorithm>

namespace morvo::screen_capture {

void screen_capture_thread(CaptureThreadArgs args) {
  const auto give_up = [&args] {
    args.reply.send(false);
    args.signals->stop();
  };
  if (!args.source) return give_up();
  auto capturer = args.screens->create_capturer(capturer_kind(args.source->kind));
  if (!capturer) return give_up();
  const auto list = capturer->sources();
  const std::uint64_t id = args.source->id;
  if (std::none_of(list.begin(), list.end(), [id](const auto& e) { return e.id == id; }))
    return give_up();
  if (!capturer->select(id)) return give_up();

  auto callback_state = std::make_shared<FrameCallbackState>();
  callback_state->frame = args.frame;
  callback_state->ended = std::make_shared<std::atomic<bool>>(false);
  callback_state->reply.emplace(args.reply);
  capturer->start([callback_state](const platform::screen::CaptureResult& result) {
    store_captured_frame(*callback_state, result);
  });

  CaptureClock& clock = *args.clock;
  const auto start = clock.now();
  bool seen = false;
  bool capture_ended = false;
  while (!args.signals->stopped()) {
    capturer->capture_frame();
    // Refreshed before `ended` is read, so a picture stored during this very request counts and
    // the end is reported as an ended share. Once true, the frame lock is no longer taken here.
    if (!seen) {
      std::lock_guard lock(args.frame->mutex);
      seen = args.frame->picture.has_value();
    }
    if (callback_state->ended->load()) {
      capture_ended = seen;
      if (!seen) args.reply.send(false);
      break;
    }
    // Measured from the start of the loop and only until the first picture; a share that has shown
    // one can stay without new pictures for longer.
    if (!seen && clock.now() - start > args.timings.no_picture_limit) {
      args.reply.send(false);
      break;
    }
    clock.sleep_for(args.timings.frame_period);
  }
  // Stopped and released before the page hears "ended": a publish sent on that event is refused,
  // and no capturer outlives the share the page was told has ended.
  args.signals->stop();
  capturer.reset();  // no callback runs after this
  if (capture_ended) args.signals->send_ended_once();
  std::lock_guard lock(callback_state->reply_mutex);
  callback_state->reply.reset();
}

}  // namespace morvo::screen_capture
