/*
 * Uploads a draw list's parameter and point arrays to GPU buffers and tells the caller whether it
 * can be drawn and whether its bind group must be rebuilt. sync_draw_list does work only while
 * `dirty` is set and passes each array through sync_draw_list_array, which checks the device
 * limits before any growth.
 */
#include "core/state/viewport/draw_list_sync.h"

#include <cstdio>

#include "gpu/gpu_resources.h"

namespace orvel {

DrawArraySync sync_draw_list_array(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                                   GpuBufferVector& array, std::span<const std::byte> elements,
                                   const WGPULimits& limits, std::string* refusal) {
  const std::uint64_t count = elements.size() / array.element_size();
  // The limits matter only for growth; a count that fits the present capacity goes straight to the
  // write.
  if (count > array.capacity()) {
    std::string message;
    if (!try_buffer_vector_capacity(count, array.element_size(), array.usage(), limits,
                                    array.label().value_or(""), &message)) {
      // A failed log write is ignored: the frame goes on without this list.
      std::fprintf(stderr, "%s\n", message.c_str());
      // Moved only after the print, which still reads the message.
      if (refusal) *refusal = std::move(message);
      return DrawArraySync::Refused;
    }
  }
  switch (array.write_all(gpu, encoder, elements)) {
    case 0:
      return DrawArraySync::Empty;
    case 2:
      return DrawArraySync::Reallocated;
    default:
      return DrawArraySync::InPlace;
  }
}

DrawListUpload sync_draw_list(GpuResources& gpu, const webgpu::CommandEncoder& encoder, bool& dirty,
                              GpuBufferVector& params, std::span<const std::byte> params_bytes,
                              GpuBufferVector* points, std::span<const std::byte> points_bytes,
                              const WGPULimits& limits) {
  DrawListUpload out;
  if (!dirty) return out;
  const DrawArraySync p = sync_draw_list_array(gpu, encoder, params, params_bytes, limits);
  const DrawArraySync v =
      points ? sync_draw_list_array(gpu, encoder, *points, points_bytes, limits) : DrawArraySync::Empty;
  // `dirty` stays set on a refusal, so the next call tries the upload again.
  if (p == DrawArraySync::Refused || v == DrawArraySync::Refused) {
    out.drawable = false;
    return out;
  }
  // A reallocated array has a new buffer, which a bind group made earlier does not refer to.
  out.rebuild_bind_group = p == DrawArraySync::Reallocated || v == DrawArraySync::Reallocated;
  dirty = false;
  return out;
}

}  // namespace orvel
