#pragma once

#include "toolkit/gpu_context.h"

namespace orvel {

// The hooks that join the window to the GPU layer: creation makes the device state for the
// window's X11 handles at its pixel size; the viewport update reconfigures the surface and
// rewrites the viewport uniform.
GpuContextHooks window_gpu_hooks();

}  // namespace orvel
