/*
 * Supplies hooks that touch no device: creation ignores the window and succeeds with default
 * resources, and resizing only records the size and counts the calls.
 */
#include "toolkit/gpu_stand_in.h"

namespace orvel {

GpuContextHooks stand_in_gpu_hooks() {
  GpuContextHooks hooks;
  hooks.create = [](sdl3::Window*) -> Result<GpuResources, std::string> { return GpuResources{}; };
  hooks.update_viewport_definition = [](GpuResources& gpu, std::uint32_t w, std::uint32_t h) {
    gpu.surface_width = w;
    gpu.surface_height = h;
    ++gpu.viewport_updates;
  };
  return hooks;
}

}  // namespace orvel
