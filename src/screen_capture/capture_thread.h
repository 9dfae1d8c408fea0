#pragma once
// The body of a share's capture thread: makes a capturer for the source's kind, selects the
// source, and asks for a picture every frame period until the session's stop flag is set. The
// frame callback stores each picture (frame_store.h) and the first one answers the pick.
// Without a picture for the no-picture limit, or on a permanent error before the first one, the
// pick gets false; a permanent error after pictures sends the session's "ended" event. Whatever
// ends the loop leaves the stop flag set and releases the capturer (no callback afterwards).

#include <memory>
#include <optional>

#include "platform/screen/screen.h"
#include "screen_capture/capture_clock.h"
#include "screen_capture/capture_session.h"
#include "screen_capture/frame_store.h"
#include "screen_capture/source.h"
#include "screen_capture/start_reply.h"

namespace morvo::screen_capture {

struct CaptureThreadArgs {
  StartReplySender reply;
  std::optional<Source> source;
  std::shared_ptr<LatestFrame> frame;
  std::shared_ptr<SessionSignals> signals;
  std::shared_ptr<platform::screen::ScreenPlatform> screens;
  std::shared_ptr<CaptureClock> clock;
  CaptureTimings timings;
};

void screen_capture_thread(CaptureThreadArgs args);

}  // namespace morvo::screen_capture
