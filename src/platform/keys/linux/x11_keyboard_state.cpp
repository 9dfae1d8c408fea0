#include "platform/keys/linux/x11_keyboard_state.h"

#include <X11/Xlib.h>

#include <mutex>

#include "platform/keys/linux/x11_key_map.h"

namespace morvo::platform {
namespace {

int ignore_protocol_error(Display*, XErrorEvent*) { return 0; }

// A broken connection first calls the process-wide I/O error handler (Xlib's default prints
// and exits), then the display's exit handler. Ours return, so the failing call returns; Xlib
// flags the Display dead and every later call on it returns at once. Displays opened elsewhere
// keep Xlib's default exit handler and so still end the process as before.
int ignore_io_error(Display*) { return 0; }
void note_connection_lost(Display*, void* lost_flag) { *static_cast<bool*>(lost_flag) = true; }

void install_error_handlers_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(ignore_protocol_error);
    XSetIOErrorHandler(ignore_io_error);
  });
}

}  // namespace

std::unique_ptr<X11KeyboardState> X11KeyboardState::open(const char* display_name) {
  install_error_handlers_once();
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
