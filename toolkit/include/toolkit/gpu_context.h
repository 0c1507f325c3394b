#pragma once

// The seam between the window and the GPU layer. The window never needs to know what the
// device state holds: it keeps it in the GPU context slot, asks the hooks to create it for
// its window and to follow the window's size, and lends it to the application to render.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/rw_lock.h"

namespace orvel {

namespace sdl3 {
struct Window;
}

// The device-wide GPU state (device, queue, surface, upload belt, viewport uniform),
// defined by the GPU layer.
class GpuResources;
// What one frame records its GPU work into (the frame's command encoder), defined by the
// GPU layer.
struct GpuFrameContext;

// The GPU context slot: shared by the window, the driver and the widgets. Rendering and
// resizing hold it exclusively; an empty slot means the context is still to be created.
using GpuContext = RwLock<std::optional<GpuResources>>;
using GpuContextSlot = std::shared_ptr<GpuContext>;

struct GpuContextHooks {
  // Creates the GPU context for the window (its native handles are the window's
  // properties). Blocks until the device is granted; fails with the text to show the user.
  std::function<Result<GpuResources, std::string>(sdl3::Window* window)> create;
  // Reconfigures the surface to width x height pixels (both non-zero) and rewrites the
  // viewport uniform; called with the slot held exclusively.
  std::function<void(GpuResources& gpu, std::uint32_t width, std::uint32_t height)>
      update_viewport_definition;
};

}  // namespace orvel
