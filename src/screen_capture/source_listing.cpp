/*
 * Builds the picker's list by asking the platform for screens, then windows, and fetching a
 * picture for each entry in turn. Windows are filtered and capped before their pictures are
 * fetched, so no time goes into entries that will not be shown. A window's picture is a single
 * read, while a screen needs a short capture run whose callback fills a ThumbnailSlot that the
 * calling thread polls. A failed picture leaves the entry in the list without a thumbnail.
 */
#include "screen_capture/source_listing.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "screen_capture/picture_encoding.h"
#include "screen_capture/text_match.h"

namespace morvo::screen_capture {

namespace {

using platform::screen::CaptureResult;
using platform::screen::FrameView;
using platform::screen::SourceEntry;
using platform::screen::SourceKind;

// The first picture a screen capturer delivers; the capturer may call from its own thread.
struct ThumbnailSlot {
  std::mutex mutex;
  std::optional<std::string> picture;  // guarded by mutex
};

void screen_thumbnail_callback(ThumbnailSlot& slot, const CaptureResult& result) {
  const auto* frame = std::get_if<FrameView>(&result);
  if (frame == nullptr) return;  // errors are ignored: the budget ends the wait
  std::lock_guard lock(slot.mutex);
  if (slot.picture) return;  // a second frame never replaces the first picture
  // Encoded under the lock, so the polling thread sees either nothing or a finished picture. If
  // encoding fails the slot stays empty and the next frame gets a try.
  slot.picture =
      encode_png_data_url(frame->data, frame->stride, frame->width, frame->height, kBgrxOffsets);
}

std::vector<SourceEntry> source_list(platform::screen::ScreenPlatform& screens, SourceKind kind) {
  auto capturer = screens.create_capturer(kind);
  // No capturer counts as no entries, so the other kind is still listed.
  if (!capturer) return {};
  return capturer->sources();
}

bool contains(const std::u32string& haystack, const std::u32string& needle) {
  return haystack.find(needle) != std::u32string::npos;
}

}  // namespace

std::optional<std::string> grab_source_thumbnail(platform::screen::ScreenPlatform& screens,
                                                 std::string_view kind, std::uint64_t id,
                                                 ListingTimings timings) {
  // Windows need no capture run, so the timings play no part on this path.
  if (kind == kKindWindow) {
    const auto picture = screens.window_picture(id);
    if (!picture) return std::nullopt;
    return encode_png_data_url(picture->pixels, picture->stride, picture->width, picture->height,
                               kBgrxOffsets);
  }
  auto capturer = screens.create_capturer(SourceKind::Screen);
  if (!capturer) return std::nullopt;
  const auto list = capturer->sources();
  // The id may come from an older listing, so it is looked up in a fresh one before being
  // selected.
  if (std::none_of(list.begin(), list.end(), [id](const SourceEntry& e) { return e.id == id; }))
    return std::nullopt;
  ThumbnailSlot slot;
  if (!capturer->select(id)) return std::nullopt;
  capturer->start(
      [&slot](const CaptureResult& result) { screen_thumbnail_callback(slot, result); });
  const auto start = std::chrono::steady_clock::now();
  // With the defaults of 500 ms and 30 ms this makes at most 17 requests, at 0, 30 and so on up to
  // 480 ms. The budget is tested only between passes, so a slow capture_frame can overrun it.
  while (std::chrono::steady_clock::now() - start < timings.thumbnail_budget) {
    capturer->capture_frame();
    {
      // Taken only after capture_frame has returned: the callback locks the same mutex and may run
      // inside that call.
      std::lock_guard lock(slot.mutex);
      if (slot.picture) break;
    }
    std::this_thread::sleep_for(timings.thumbnail_poll);
  }
  // The callback holds a reference to `slot`, which is declared after the capturer and would be
  // destroyed before it. Releasing the capturer by hand keeps the slot alive for as long as
  // callbacks can come.
  capturer.reset();  // no callback after this
  std::lock_guard lock(slot.mutex);
  return std::move(slot.picture);
}

std::vector<Source> list_capture_sources(platform::screen::ScreenPlatform& screens,
                                         const std::optional<std::string>& game,
                                         ListingTimings timings) {
  // Folded once for all windows. Without a game it stays empty and no window is marked.
  const std::optional<std::u32string> game_folded =
      game ? std::optional(lower_case(*game)) : std::nullopt;
  std::vector<Source> sources;
  for (const SourceKind kind : {SourceKind::Screen, SourceKind::Window}) {
    const bool windows = kind == SourceKind::Window;
    std::vector<SourceEntry> entries = source_list(screens, kind);
    if (windows) {
      // Filtering comes before the cap, so blank titles and the program's own window do not use up
      // any of the 24 places.
      std::erase_if(entries, [](const SourceEntry& e) {
        return trim_unicode_space(e.title).empty() || e.title == kOwnWindowTitle;
      });
      if (entries.size() > kMaxListedWindows) entries.resize(kMaxListedWindows);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const SourceEntry& entry = entries[i];
      Source source;
      source.kind = windows ? kKindWindow : kKindScreen;
      source.id = entry.id;
      if (windows) {
        source.title = entry.title;
        source.game = game_folded && contains(lower_case(entry.title), *game_folded);
      } else {
        // An unnamed screen is numbered by its place among all screens, counted from 1: if only
        // the second has no name, it becomes "Ekran 2".
        source.title = trim_unicode_space(entry.title).empty() ? "Ekran " + std::to_string(i + 1)
                                                               : entry.title;
      }
      // Pictures are fetched one after another, so waits add up: two screens that deliver no frame
      // cost about a second with the default budget.
      source.thumbnail = grab_source_thumbnail(screens, source.kind, source.id, timings);
      sources.push_back(std::move(source));
    }
  }
  // Stability keeps the order within both groups: screen A, window B, game window C becomes C, A,
  // B.
  std::stable_partition(sources.begin(), sources.end(), [](const Source& s) { return s.game; });
  return sources;
}

nlohmann::json collect_capture_sources(platform::screen::ScreenPlatform& screens,
                                       const std::optional<std::string>& game,
                                       ListingTimings timings) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& source : list_capture_sources(screens, game, timings))
    list.push_back(source_to_json(source));
  // Each inner pair starts with a string, so nlohmann::json reads the braces as an object, not as
  // an array of arrays.
  return {{"permission", true}, {"sources", std::move(list)}};
}

}  // namespace morvo::screen_capture
