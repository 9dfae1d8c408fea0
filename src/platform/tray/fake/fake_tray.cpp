/*
 * Keeps the tray's state in one TraySettings value, which the setters change and the simulated
 * clicks read. Each setter goes through attempt, which logs the call and looks up a planned
 * failure, and stores the new value only on success.
 */
#include "platform/tray/fake/fake_tray.h"

#include <algorithm>
#include <utility>

namespace morvo::platform {

FakeTray::FakeTray(TraySettings settings) : settings_(std::move(settings)) {}

TrayStatus FakeTray::attempt(Operation operation) {
  calls_.push_back(operation);
  auto it = failures_.find(operation);
  return it == failures_.end() ? TrayStatus::success() : TrayStatus::failure(it->second);
}

TrayStatus FakeTray::set_icon(const TrayImage& image) {
  // A picture of the wrong size is logged here and skips attempt, so this text is returned even
  // when fail set another one for SetIcon.
  if (image.rgba.size() != TrayImage::kByteCount || image.width_px != TrayImage::kWidthPx ||
      image.height_px != TrayImage::kHeightPx) {
    calls_.push_back(Operation::SetIcon);
    return TrayStatus::failure("the picture is not 64 x 64 RGBA");
  }
  TrayStatus status = attempt(Operation::SetIcon);
  if (status.ok()) settings_.icon = image;
  return status;
}

TrayStatus FakeTray::set_tooltip(std::string_view text) {
  TrayStatus status = attempt(Operation::SetTooltip);
  if (status.ok()) settings_.tooltip = std::string(text);
  return status;
}

TrayStatus FakeTray::set_menu(const TrayMenu& menu) {
  TrayStatus status = attempt(Operation::SetMenu);
  if (status.ok()) settings_.menu = menu;
  return status;
}

void FakeTray::fail(Operation operation, std::string error_text) {
  // A second call for the same operation replaces the earlier text.
  failures_[operation] = std::move(error_text);
}

bool FakeTray::click_menu_line(std::string_view item_id) {
  const auto& lines = settings_.menu.lines;
  // Looks at the menu as last stored, so a line that a failed set_menu would have added can't be
  // clicked. A check line's mark isn't toggled by the click itself.
  bool clickable = std::any_of(lines.begin(), lines.end(), [&](const TrayMenuLine& line) {
    return line.kind != TrayMenuLine::Kind::Separator && line.enabled && line.id == item_id;
  });
  if (!clickable || !settings_.handlers.on_menu_click) return false;
  settings_.handlers.on_menu_click(item_id);
  return true;
}

void FakeTray::pointer(const TrayIconEvent& event) {
  if (settings_.handlers.on_icon_event) settings_.handlers.on_icon_event(event);
}

}  // namespace morvo::platform
