// Kept apart: the window-manager header pulls in X11, whose macros (None, Bool, Status, ...)
// must not reach the rest of the layer.
#include <SDL.h>
#include <SDL_syswm.h>

#include "layer_state.h"

namespace orvel::sdl3::detail {

void publish_native_handles(Window& window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window.sdl, &info) != SDL_TRUE) return;
  switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
      SetPointerProperty(window.props, PROP_WINDOW_X11_DISPLAY_POINTER, info.info.x11.display);
      SetNumberProperty(window.props, PROP_WINDOW_X11_WINDOW_NUMBER,
                        static_cast<std::int64_t>(info.info.x11.window));
      break;
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND:
      SetPointerProperty(window.props, PROP_WINDOW_WAYLAND_DISPLAY_POINTER, info.info.wl.display);
      SetPointerProperty(window.props, PROP_WINDOW_WAYLAND_SURFACE_POINTER, info.info.wl.surface);
      break;
#endif
    default:
      break;
  }
}

}  // namespace orvel::sdl3::detail
