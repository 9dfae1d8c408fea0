#pragma once
// The state of the physical keyboard, whichever program has the focus; read by polling, with
// no hook and no grab. Keys are named by Windows virtual-key codes (0x41 = A, 0xA0 = left
// Shift, ...), the one key naming the push-to-talk table uses; a backend maps each code to the
// physical keys that produce it, independent of the keyboard layout.
//
// Threading: a KeyboardState belongs to the thread that opened it and is used only there.

#include <memory>

namespace morvo::platform {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;

  // Takes one snapshot of every key. Returns false when the state could not be read (the
  // desktop session has gone away); every key then reads as up until a later refresh works.
  virtual bool refresh() = 0;

  // Whether a physical key with this virtual-key code was down at the last refresh. Unknown
  // codes are never down.
  [[nodiscard]] virtual bool is_down(int virtual_key) const = 0;
};

// Opens the desktop session's keyboard for the calling thread, or returns null when there is
// none to read (no X display can be opened): then no key can ever be seen down.
std::unique_ptr<KeyboardState> open_keyboard_state();

}  // namespace morvo::platform
