#pragma once
// Uploads of the viewport's shape and image lists into their growable GPU arrays. A growth the
// device cannot hold is refused with a message and leaves the list undrawn, never stops the
// program.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "gpu/gpu_buffer_vector.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;

enum class DrawArraySync : std::uint8_t {
  Empty,        // no elements: nothing written, length 0
  InPlace,      // fitted the current buffer
  Reallocated,  // a new buffer was made (bind groups using it must be rebuilt)
  Refused,      // would exceed the device's largest buffer; the array is untouched
};

// Writes `elements` (whole elements) into `array`, growing it by the buffer-vector rule
// checked against `limits`. On refusal the message goes to standard error and to `refusal`.
DrawArraySync sync_draw_list_array(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                                   GpuBufferVector& array, std::span<const std::byte> elements,
                                   const WGPULimits& limits, std::string* refusal = nullptr);

// One list's arrays: the per-record parameters and, for shapes, the points.
struct DrawListUpload {
  bool rebuild_bind_group = false;
  bool drawable = true;  // false while a growth is refused
};

// Uploads a dirty list and clears its flag; a clean list keeps its GPU contents. A refused
// array leaves the list undrawn and dirty, so the next frame tries again.
DrawListUpload sync_draw_list(GpuResources& gpu, const webgpu::CommandEncoder& encoder, bool& dirty,
                              GpuBufferVector& params, std::span<const std::byte> params_bytes,
                              GpuBufferVector* points, std::span<const std::byte> points_bytes,
                              const WGPULimits& limits);

}  // namespace orvel
