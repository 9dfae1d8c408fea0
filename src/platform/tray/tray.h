#pragma once
// The notification-area icon as the program's own code sees it: a picture, a tooltip and a
// context menu, each replaceable at any time. A backend (Qt in the desktop build, a scriptable
// fake in tests) implements Tray; clicks travel up through TrayHandlers.
//
// Threading: every method runs on the main thread, and the handlers are called there too.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvo::platform {

// A picture for the tray: 64 x 64 pixels, 4 bytes each in the order R, G, B, A (not
// premultiplied), rows top to bottom.
struct TrayImage {
  static constexpr int kWidthPx = 64;
  static constexpr int kHeightPx = 64;
  static constexpr std::size_t kByteCount = std::size_t{kWidthPx} * kHeightPx * 4;

  std::vector<std::uint8_t> rgba;  // kByteCount bytes
  int width_px = kWidthPx;
  int height_px = kHeightPx;

  friend bool operator==(const TrayImage&, const TrayImage&) = default;
};

// One line of the context menu.
struct TrayMenuLine {
  enum class Kind {
    Separator,  // id, label, enabled and checked are not used
    Item,       // a plain clickable line without keyboard accelerator
    CheckItem,  // a line with a check mark in state `checked`
  };

  Kind kind = Kind::Item;
  std::string id;     // reported by TrayHandlers::on_menu_click
  std::string label;  // shown as is
  bool enabled = true;
  bool checked = false;  // CheckItem only

  friend bool operator==(const TrayMenuLine&, const TrayMenuLine&) = default;
};

// A whole context menu, lines in display order. Setting a menu replaces the previous one whole.
struct TrayMenu {
  std::vector<TrayMenuLine> lines;

  friend bool operator==(const TrayMenu&, const TrayMenu&) = default;
};

// What the pointer did on the icon itself (not on the menu).
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };

  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;

  friend bool operator==(const TrayIconEvent&, const TrayIconEvent&) = default;
};

// The outcome of one tray operation: success, or the system's own error text.
class [[nodiscard]] TrayStatus {
 public:
  static TrayStatus success() { return TrayStatus(std::nullopt); }
  static TrayStatus failure(std::string error_text) { return TrayStatus(std::move(error_text)); }

  bool ok() const { return !error_.has_value(); }
  // The error text; empty when ok().
  const std::string& error() const { return error_ ? *error_ : kNoError; }

 private:
  explicit TrayStatus(std::optional<std::string> error) : error_(std::move(error)) {}
  static inline const std::string kNoError;
  std::optional<std::string> error_;
};

// Callbacks from the backend, on the main thread. Either may be empty.
struct TrayHandlers {
  std::function<void(std::string_view item_id)> on_menu_click;
  std::function<void(const TrayIconEvent& event)> on_icon_event;
};

// Everything a backend needs to create the icon. The menu never opens on a left click unless
// menu_on_left_click is set; a right click always opens it.
struct TraySettings {
  std::string id;  // "main" for the program's one icon
  TrayImage icon;
  std::string tooltip;
  TrayMenu menu;
  bool menu_on_left_click = false;
  TrayHandlers handlers;
};

// One live tray icon. Destroying it removes the icon; no handler runs afterwards.
class Tray {
 public:
  virtual ~Tray() = default;

  // Replaces the picture. The image must be TrayImage-sized.
  virtual TrayStatus set_icon(const TrayImage& image) = 0;
  // Replaces the tooltip; an empty text gives an empty tooltip.
  virtual TrayStatus set_tooltip(std::string_view text) = 0;
  // Replaces the whole context menu. On failure the previous menu stays.
  virtual TrayStatus set_menu(const TrayMenu& menu) = 0;
};

}  // namespace morvo::platform
