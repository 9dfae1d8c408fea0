#pragma once
// The keyboard of an X display read with XQueryKeymap: one round trip per refresh returns the
// down/up bit of every keycode, whichever window has the focus.
//
// Xlib's default error handlers end the process; they are replaced: a protocol error is
// ignored (nothing here can cause one), and a lost connection marks this state dead (every key
// up, refresh false) instead of exiting.

#include <array>
#include <memory>

#include "platform/keys/keys.h"

// Xlib's own name for Display.
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier)

namespace morvo::platform {

class X11KeyboardState final : public KeyboardState {
 public:
  // Connects to `display_name` (null: $DISPLAY). Null when no display can be opened.
  static std::unique_ptr<X11KeyboardState> open(const char* display_name = nullptr);
  ~X11KeyboardState() override;

  X11KeyboardState(const X11KeyboardState&) = delete;
  X11KeyboardState& operator=(const X11KeyboardState&) = delete;

  bool refresh() override;
  bool is_down(int virtual_key) const override;

 private:
  explicit X11KeyboardState(_XDisplay* display);

  _XDisplay* display_;
  bool connection_lost_ = false;   // set by Xlib's I/O error path, on this thread
  std::array<char, 32> keymap_{};  // one bit per X keycode 0..255
};

}  // namespace morvo::platform
