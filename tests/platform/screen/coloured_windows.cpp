// A helper process for the screen-sharing rig tests: opens top-level windows of known colours
// and titles, prints each window's id (decimal, one per line) once all are shown, and keeps
// them until it is killed.
// Usage: coloured_windows SPEC ...   where SPEC is WIDTHxHEIGHT+X+Y:RRGGBB:TITLE, or
// full:RRGGBB:TITLE for a window the window manager shows full screen.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Spec {
  unsigned width = 0, height = 0;
  int x = 0, y = 0;
  unsigned long rgb = 0;
  std::string title;
  bool fullscreen = false;
};

bool parse(const char* text, Spec& spec) {
  char title[512] = {};
  if (std::strncmp(text, "full:", 5) == 0) {
    spec.fullscreen = true;
    spec.width = 640;
    spec.height = 480;
    if (std::sscanf(text + 5, "%lx:%511[^\n]", &spec.rgb, title) < 1) return false;
    spec.title = title;
    return true;
  }
  if (std::sscanf(text, "%ux%u+%d+%d:%lx:%511[^\n]", &spec.width, &spec.height, &spec.x, &spec.y,
                  &spec.rgb, title) < 5) {
    return false;
  }
  spec.title = title;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const int screen = DefaultScreen(display);
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  const long pid = ::getpid();
  std::vector<Window> windows;
  std::vector<Spec> specs;
  for (int i = 1; i < argc; ++i) {
    Spec spec;
    if (!parse(argv[i], spec)) return 2;
    specs.push_back(spec);
    // 24-bit TrueColor (the rig's Xvfb): the pixel value is the colour itself.
    const Window w = XCreateSimpleWindow(display, RootWindow(display, screen), spec.x, spec.y,
                                         spec.width, spec.height, 0, 0, spec.rgb);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = spec.x;
    hints.y = spec.y;
    hints.width = static_cast<int>(spec.width);
    hints.height = static_cast<int>(spec.height);
    XSetWMNormalHints(display, w, &hints);
    XStoreName(display, w, spec.title.c_str());
    XChangeProperty(display, w, net_wm_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(spec.title.data()),
                    static_cast<int>(spec.title.size()));
    XChangeProperty(display, w, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (spec.fullscreen) {
      const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(display, w, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    }
    XSelectInput(display, w, StructureNotifyMask | ExposureMask);
    XMapWindow(display, w);
    windows.push_back(w);
  }
  // Wait until every window is mapped and painted.
  std::size_t exposed = 0;
  std::vector<bool> seen(windows.size(), false);
  while (exposed < windows.size()) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != Expose) continue;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i] == event.xexpose.window && !seen[i]) {
        seen[i] = true;
        ++exposed;
      }
    }
  }
  // Listed only once the window manager manages them (WM_STATE set): a rig just started may
  // still be bringing its window manager up.
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  for (int attempt = 0; attempt < 500; ++attempt) {
    bool all_managed = true;
    for (const Window w : windows) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, w, wm_state, 0, 2, False, wm_state, &type, &format, &items,
                         &after, &data);
      if (data != nullptr) XFree(data);
      all_managed = all_managed && type == wm_state;
    }
    if (all_managed) break;
    ::usleep(10000);
  }
  // The X server gives a new client the ids of one that just left, so a window here may have the
  // id of another program's window that just went away (xev's 178 x 178, in the push-to-talk
  // cases). A window manager still unmanaging that one then moves and resizes this one before it
  // manages it. Such a window asks again for its place and size until its size is right (its
  // place depends on the manager's frame, and is not checked).
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const Spec& spec = specs[i];
    if (spec.fullscreen) continue;
    for (int attempt = 0; attempt < 500; ++attempt) {
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, windows[i], &attributes);
      if (static_cast<unsigned>(attributes.width) == spec.width &&
          static_cast<unsigned>(attributes.height) == spec.height) {
        break;
      }
      if (attempt % 50 == 0)
        XMoveResizeWindow(display, windows[i], spec.x, spec.y, spec.width, spec.height);
      XSync(display, False);
      ::usleep(10000);
    }
  }
  XSync(display, False);
  for (const Window w : windows) std::printf("%lu\n", static_cast<unsigned long>(w));
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
