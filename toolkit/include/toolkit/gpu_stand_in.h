#pragma once

// Stand-in GPU context used until the WebGPU layer provides the real device state: it
// creates nothing on any device, so the window and its frame loop run without a GPU.

#include <cstdint>

#include "toolkit/gpu_context.h"

namespace orvel {

struct GpuResources {
  // The surface size last applied through update_viewport_definition.
  std::uint32_t surface_width = 0;
  std::uint32_t surface_height = 0;
  std::uint32_t viewport_updates = 0;
};

// Hooks whose creation always succeeds and whose viewport update only records the size.
GpuContextHooks stand_in_gpu_hooks();

}  // namespace orvel
