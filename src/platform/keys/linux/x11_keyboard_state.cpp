#include "platform/keys/linux/x11_keyboard_state.h"

#include <X11/Xlib.h>

#include <mutex>

#include "platform/keys/linux/x11_key_map.h"

namespace morvo::platform {
namespace {

int ignore_protocol_error(Display*, XErrorEvent*) { return 0; }

// Called by Xlib when the connection breaks. Returning (instead of exiting) lets the failing
// call return; Xlib flags the Display dead and every later call on it returns at once.
void note_connection_lost(Display*, void* lost_flag) { *static_cast<bool*>(lost_flag) = true; }

void install_error_handler_once() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(ignore_protocol_error); });
}

}  // namespace

std::unique_ptr<X11KeyboardState> X11KeyboardState::open(const char* display_name) {
  install_error_handler_once();
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) return nullptr;
  std::unique_ptr<X11KeyboardState> state(new X11KeyboardState(display));
  XSetIOErrorExitHandler(display, note_connection_lost, &state->connection_lost_);
  return state;
}

X11KeyboardState::X11KeyboardState(_XDisplay* display) : display_(display) {}

X11KeyboardState::~X11KeyboardState() { XCloseDisplay(display_); }

bool X11KeyboardState::refresh() {
  keymap_.fill(0);
  if (connection_lost_) return false;
  XQueryKeymap(display_, keymap_.data());
  if (connection_lost_) {
    keymap_.fill(0);
    return false;
  }
  return true;
}

bool X11KeyboardState::is_down(int virtual_key) const {
  for (unsigned char keycode : x_keycodes_for_virtual_key(virtual_key)) {
    if (static_cast<unsigned char>(keymap_[keycode / 8]) & (1u << (keycode % 8))) return true;
  }
  return false;
}

std::unique_ptr<KeyboardState> open_keyboard_state() { return X11KeyboardState::open(); }

}  // namespace morvo::platform
