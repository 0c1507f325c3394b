#pragma once

// Stand-in GPU context used until the platform is joined to the GPU layer's device state
// (gpu/gpu_resources.h): it creates nothing on any device, so the window and its frame loop
// run without a GPU. Never link it into a program together with the GPU layer.

#include <cstdint>

#include "toolkit/gpu_context.h"

namespace orvel {

class GpuResources {
 public:
  // The surface size last applied through update_viewport_definition.
  std::uint32_t surface_width = 0;
  std::uint32_t surface_height = 0;
  std::uint32_t viewport_updates = 0;
};

// Hooks whose creation always succeeds and whose viewport update only records the size.
GpuContextHooks stand_in_gpu_hooks();

}  // namespace orvel
