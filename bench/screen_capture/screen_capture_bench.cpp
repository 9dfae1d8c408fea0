// Screen sharing costs: one captured 1920 x 1080 picture to the stored 1280 x 720 I420, the
// preview's PNG, the picker's list of one screen and 24 windows with thumbnails, and the capture
// thread's CPU share at ~30 requests a second on a real X screen (run it on a 1920 x 1080
// display, e.g. `xvfb-run -s "-screen 0 1920x1080x24" bench_screen_capture_screen_capture_bench`;
// it is skipped without a display). Figures are printed, never asserted.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "async/runtime.h"
#include "platform/room/fake/fake_room.h"
#include "platform/screen/fake/fake_screen.h"
#include "screen_capture/capture_session.h"
#include "screen_capture/frame_store.h"
#include "screen_capture/share_room.h"
#include "screen_capture/source_listing.h"

namespace morvo::screen_capture {
namespace {

using platform::screen::solid_bitmap;
using platform::screen::SourceKind;

// Measures screen sharing in two ways. Conversion, preview and one listing run on synthetic
// bitmaps, the listing through a fake platform, so they need no display. The two OnThisDisplay
// benchmarks use the real platform and are skipped when DISPLAY is unset. The last of them runs a
// share from pick_source to stop_share and compares process CPU time with wall time around a
// sleep, so its result is in the counters and not in the reported duration.
platform::screen::Bitmap desktop_like(std::uint32_t width, std::uint32_t height) {
  auto bitmap = solid_bitmap(width, height, 40, 80, 120);
  // Varies one byte of each four-byte pixel, because a flat picture would compress to almost
  // nothing in the preview's PNG. At i = 400 the value is 12400 >> 7 = 96; the cast keeps the low
  // 8 bits, so the ramp starts again at 0 when i reaches 1060.
  for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4)
    bitmap.pixels[i] = static_cast<std::uint8_t>(i * 31 >> 7);
  return bitmap;
}

void BM_Convert1920x1080To1280x720I420(benchmark::State& state) {
  const auto bitmap = desktop_like(1920, 1080);
  const platform::screen::FrameView view{bitmap.pixels, bitmap.width, bitmap.height, bitmap.stride};
  for (auto _ : state) benchmark::DoNotOptimize(convert_frame(view));
}
BENCHMARK(BM_Convert1920x1080To1280x720I420)->Unit(benchmark::kMillisecond);

void BM_RenderPreviewOf1280x720(benchmark::State& state) {
  const auto bitmap = desktop_like(1920, 1080);
  LatestFrame frame;
  // Converted once outside the loop, so that only the rendering of the preview is timed.
  frame.picture = convert_frame({bitmap.pixels, bitmap.width, bitmap.height, bitmap.stride});
  for (auto _ : state) benchmark::DoNotOptimize(render_preview(frame));
}
BENCHMARK(BM_RenderPreviewOf1280x720)->Unit(benchmark::kMillisecond);

void BM_ListOneScreenAnd24WindowsWithThumbnails(benchmark::State& state) {
  platform::screen::FakeScreenPlatform screens;
  screens.set_sources(SourceKind::Screen, {{1, ""}});
  std::vector<platform::screen::SourceEntry> windows;
  for (std::uint64_t i = 0; i < 24; ++i) {
    windows.push_back({100 + i, "Window " + std::to_string(i)});
    // The id ties the picture to the list entry above; ids 100 to 123 stay clear of the screen's
    // id 1.
    screens.set_window_picture(100 + i, desktop_like(1280, 720));
  }
  screens.set_sources(SourceKind::Window, windows);
  const auto screen = desktop_like(1920, 1080);
  // Answers every request with a copy of the same picture, whatever the source id, so that copy is
  // part of the measured time. The lambda holds a reference, so screen has to stay alive through
  // the loop.
  screens.set_frames(
      [&screen](std::uint64_t, int) -> platform::screen::FakeCaptureResult { return screen; });
  for (auto _ : state) benchmark::DoNotOptimize(collect_capture_sources(screens, std::nullopt));
}
BENCHMARK(BM_ListOneScreenAnd24WindowsWithThumbnails)->Unit(benchmark::kMillisecond);

void BM_ListOnThisDisplay(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  auto screens = platform::screen::create_screen_platform();
  std::size_t listed = 0;
  for (auto _ : state) listed = list_capture_sources(*screens, std::nullopt).size();
  state.counters["sources"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListOnThisDisplay)->Unit(benchmark::kMillisecond)->Iterations(3);

double process_cpu_seconds() {
  // RUSAGE_SELF adds up all threads of the process, so the figure includes the capture thread and
  // the runtime's workers along with the caller.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_CaptureThreadCpuOnThisDisplay(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  async::Runtime runtime({.worker_threads = 2});
  platform::room::FakeRoomClient rooms;
  auto screens = platform::screen::create_screen_platform();
  // The id has to be fetched here, before screens is moved into the capture state below.
  const auto list = screens->create_capturer(SourceKind::Screen)->sources();
  if (list.empty()) {
    state.SkipWithError("no screen");
    return;
  }
  ScreenCaptureState capture(ScreenCaptureServices{
      .screens = std::move(screens),
      .rooms = rooms,
      .running_game = {},
      .clock = std::make_shared<SteadyCaptureClock>(),
      .timings = {},
  });
  const Source source{"screen", list[0].id, "", std::nullopt, false};
  if (!runtime.block_on(pick_source(capture, source, nullptr))) {
    state.SkipWithError("the pick failed");
    return;
  }
  double share = 0;
  for (auto _ : state) {
    const double cpu_before = process_cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    // This thread uses next to no CPU while it sleeps, so what the process spends in the meantime
    // is the cost of the running share.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    // 0.3 CPU seconds over 3 s of wall time give 0.1, reported as 10 percent of one core; several
    // busy threads together can exceed 100.
    share = (process_cpu_seconds() - cpu_before) / wall;
  }
  std::uint32_t width = 0, height = 0;
  {
    // The shared_ptr is copied out under the lock, and copy_latest runs after the guard is gone.
    // The temporary pointer keeps the frame alive until the whole expression is done.
    auto frame = copy_latest(*runtime.block_on([&]() -> async::Task<std::shared_ptr<LatestFrame>> {
      auto guarded = co_await capture.lock();
      co_return guarded->session->frame;
    }()));
    // Without a stored frame both sizes stay 0, which shows up in the counters.
    if (frame) width = frame->width, height = frame->height;
  }
  // Comes after the size has been read, since that goes through the session of the running share.
  runtime.block_on(stop_share(capture));
  state.counters["cpu_percent_of_one_core"] = share * 100.0;
  state.counters["stored_width"] = width;
  state.counters["stored_height"] = height;
}
BENCHMARK(BM_CaptureThreadCpuOnThisDisplay)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace morvo::screen_capture

BENCHMARK_MAIN();
