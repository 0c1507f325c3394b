#pragma once

// GPU hooks for windows of the dummy video driver, which have no native handles: the context
// is a headless one of the window's pixel size; the viewport update is the real one, counted.

#include <cstdint>
#include <optional>

#include "gpu/gpu_resources.h"
#include "sdl3/sdl3.h"
#include "toolkit/gpu_context.h"
#include "toolkit/gpu_hooks.h"
#include "toolkit/sdl3_platform.h"

namespace orvel::testing {

// A context kept from a finished test for the next creation: the software driver does not free
// everything of a destroyed context, and a test process may make many platforms. Never freed.
inline std::optional<GpuResources>& spare_gpu() {
  static auto* spare = new std::optional<GpuResources>();
  return *spare;
}

// Takes the platform's context out of its slot for reuse; call before dropping the platform.
inline void recycle_gpu(SDL3Application& platform) {
  if (!platform.window || !platform.window->gpu) return;
  auto guard = platform.window->gpu->write();
  if (!guard || !(*guard)->has_value()) return;
  spare_gpu() = std::move(**guard);
  (*guard)->reset();
}

inline GpuContextHooks headless_gpu_hooks(int* viewport_updates = nullptr) {
  GpuContextHooks hooks = window_gpu_hooks();
  hooks.create = [](sdl3::Window* window) -> Result<GpuResources, std::string> {
    if (spare_gpu()) {
      GpuResources reused = std::move(*spare_gpu());
      spare_gpu().reset();
      return reused;
    }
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
