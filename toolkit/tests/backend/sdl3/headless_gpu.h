#pragma once

// GPU hooks for windows of the dummy video driver, which have no native handles: the context
// is a headless one of the window's pixel size; the viewport update is the real one, counted.

#include <cstdint>

#include "gpu/gpu_resources.h"
#include "sdl3/sdl3.h"
#include "toolkit/gpu_context.h"
#include "toolkit/gpu_hooks.h"

namespace orvel::testing {

inline GpuContextHooks headless_gpu_hooks(int* viewport_updates = nullptr) {
  GpuContextHooks hooks = window_gpu_hooks();
  hooks.create = [](sdl3::Window* window) -> Result<GpuResources, std::string> {
    int w = 0, h = 0;
    sdl3::GetWindowSizeInPixels(window, &w, &h);
    return GpuResources::create_headless(static_cast<std::uint32_t>(w > 0 ? w : 1),
                                         static_cast<std::uint32_t>(h > 0 ? h : 1));
  };
  auto update = hooks.update_viewport_definition;
  hooks.update_viewport_definition = [update, viewport_updates](GpuResources& gpu, std::uint32_t w,
                                                                std::uint32_t h) {
    if (viewport_updates) ++*viewport_updates;
    update(gpu, w, h);
  };
  return hooks;
}

}  // namespace orvel::testing
