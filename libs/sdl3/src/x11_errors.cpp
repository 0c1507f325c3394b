#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

#include "base/console.h"
#include "layer_state.h"

namespace orvel::sdl3::detail {

namespace {

std::atomic<bool> g_window_gone{false};
std::atomic<bool> g_watching{false};
XErrorHandler g_previous = nullptr;

// A window that another program destroyed (or that is gone for any reason) fails every
// later request naming it; Xlib's default answer is to end the process with status 1.
// Such a window is noted, to be reported as a close request. A focus request on a window
// that another program unmapped meanwhile fails too, and is only passed over. Other
// errors keep their previous handling.
int on_x_error(Display* display, XErrorEvent* error) {
  if (g_watching.load()) {
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    const bool hidden = error->error_code == BadMatch && error->request_code == X_SetInputFocus;
    if (gone || hidden) {
      eprint_line("Ignored X error {} of request {} on window {:#x}: the window is {}", int(error->error_code),
                  int(error->request_code), error->resourceid, gone ? "gone" : "not shown");
      if (gone) g_window_gone.store(true);
      return 0;
    }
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
