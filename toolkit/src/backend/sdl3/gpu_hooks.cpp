/*
 * Supplies the hooks that give an SDL window its real GPU resources. Creation reads the X11
 * display and window number from SDL's window properties, adds the size in pixels and passes all
 * of it to GpuResources::create; later size changes go to resize on the same object.
 */
#include "toolkit/gpu_hooks.h"

#include "gpu_resources.h"
#include "sdl3/sdl3.h"

namespace orvel {
namespace {

GpuWindow native_window(sdl3::Window* window) {
  GpuWindow native;
  const sdl3::PropertiesID props = sdl3::GetWindowProperties(window);
  // SDL returns 0 when it has no properties to give; the X11 fields then keep the defaults of
  // GpuWindow.
  if (props != 0) {
    native.x11_display = sdl3::GetPointerProperty(props, sdl3::PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
    native.x11_window = static_cast<std::uint64_t>(
        sdl3::GetNumberProperty(props, sdl3::PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  }
  int w = 0, h = 0;
  if (!sdl3::GetWindowSizeInPixels(window, &w, &h)) w = h = 0;
  // A failed or empty size still gets a 1 x 1 surface.
  native.width = static_cast<std::uint32_t>(w > 0 ? w : 0);
  native.height = static_cast<std::uint32_t>(h > 0 ? h : 0);
  return native;
}

}  // namespace

GpuContextHooks window_gpu_hooks() {
  GpuContextHooks hooks;
  hooks.create = [](sdl3::Window* window) -> Result<GpuResources, std::string> {
    return GpuResources::create(native_window(window));
  };
  hooks.update_viewport_definition = [](GpuResources& gpu, std::uint32_t w, std::uint32_t h) {
    gpu.resize(w, h);
  };
  return hooks;
}

}  // namespace orvel
