#pragma once
// Virtual-key codes -> X keycodes of the physical keys that produce them. X keycodes of the
// evdev driver are the kernel's key numbers plus 8, fixed by position on the keyboard and not
// by the layout, like the web's `code` names that the virtual-key codes come from. One code can
// name two keys (0x0D: Enter and the keypad's Enter).

#include <span>

namespace morvo::platform {

// The X keycodes for this virtual-key code; empty for codes without a physical key here.
std::span<const unsigned char> x_keycodes_for_virtual_key(int virtual_key);

}  // namespace morvo::platform
