#include <X11/Xlib.h>

#include <atomic>

#include "layer_state.h"

namespace orvel::sdl3::detail {

namespace {

std::atomic<bool> g_window_gone{false};
std::atomic<bool> g_watching{false};
XErrorHandler g_previous = nullptr;

// A window that another program destroyed (or that is gone for any reason) fails every
// later request naming it; Xlib's default answer is to end the process with status 1.
// Such a window is noted, to be reported as a close request; other errors keep their
// previous handling.
int on_x_error(Display* display, XErrorEvent* error) {
  if (g_watching.load() && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    g_window_gone.store(true);
    return 0;
  }
  return g_previous ? g_previous(display, error) : 0;
}

}  // namespace

void install_x11_error_handler() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  g_previous = XSetErrorHandler(on_x_error);
}

void watch_x11_window_loss() {
  install_x11_error_handler();
  g_watching.store(true);
}

bool take_x11_window_loss() { return g_window_gone.exchange(false); }

}  // namespace orvel::sdl3::detail
