/*
 * Sizes, creates and clears the storage buffers of per-pixel linked lists: a 4-byte head for each
 * pixel, a shared pool of nodes, and two 4-byte buffers for the counter and the overflow.
 * update_ppll_buffers keeps the set in step with the render size, and reset_ppll_buffers has to be
 * recorded before the pass that fills the lists. The packed size carries one dimension in each
 * 16-bit half.
 */
#include "core/state/viewport/ppll_buffers.h"

#include <algorithm>

#include "core/state/viewport/viewport_renderer.h"

namespace orvel {

using webgpu::wgpu;

std::optional<std::uint32_t> ppll_node_capacity(std::uint32_t packed_size, const WGPULimits& limits) {
  // Widened to 64 bits before multiplying, since two 16-bit sides can come close to 2^32 and four
  // bytes a pixel goes past it.
  const std::uint64_t pixels = std::uint64_t{packed_size & 0xffffu} * (packed_size >> 16);
  if (pixels == 0) return std::nullopt;
  const std::uint64_t limit = std::min<std::uint64_t>(limits.maxBufferSize, limits.maxStorageBufferBindingSize);
  // The head buffer must fit the limits too: at 1920 by 1080 it takes 8,294,400 bytes.
  if (limit < kPpllNodeBytes || 4 * pixels > limit) return std::nullopt;
  // The pool gets its per-pixel share unless the device limits or the byte cap allow less, so the
  // node count can fall short of that share on large panels.
  const std::uint64_t nodes =
      std::min(std::min(limit, kPpllMaxNodeBytes) / kPpllNodeBytes, kPpllNodesPerPixel * pixels);
  return static_cast<std::uint32_t>(nodes);
}

std::optional<PpllBuffers> create_ppll_buffers(const webgpu::Device& device, std::uint32_t packed_size) {
  const std::optional<std::uint32_t> capacity =
      ppll_node_capacity(packed_size, webgpu::device_limits(device).limits);
  if (!capacity) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{packed_size & 0xffffu} * (packed_size >> 16);
  const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
  PpllBuffers b;
  b.head_buffer = webgpu::create_buffer(device, "state::viewport::ppll::head_buffer", usage, 4 * pixels);
  b.node_buffer = webgpu::create_buffer(device, "state::viewport::ppll::node_buffer", usage,
                                        kPpllNodeBytes * *capacity);
  b.counter_buffer = webgpu::create_buffer(device, "state::viewport::ppll::counter_buffer", usage, 4);
  b.overflow_buffer = webgpu::create_buffer(device, "state::viewport::ppll::overflow_buffer", usage, 4);
  if (!b.head_buffer || !b.node_buffer || !b.counter_buffer || !b.overflow_buffer) return std::nullopt;
  b.layout = create_ppll_layout(device);
  b.resolve_layout = create_ppll_resolve_layout(device);
  b.bind_group = webgpu::create_bind_group(
      device, b.layout,
      {webgpu::bind_buffer(0, b.head_buffer), webgpu::bind_buffer(1, b.node_buffer),
       webgpu::bind_buffer(2, b.counter_buffer), webgpu::bind_buffer(3, b.overflow_buffer)},
      "state::viewport::ppll::bind_group");
  b.resolve_bind_group =
      webgpu::create_bind_group(device, b.resolve_layout,
                                {webgpu::bind_buffer(0, b.head_buffer), webgpu::bind_buffer(1, b.node_buffer)},
                                "state::viewport::ppll::resolve_bind_group");
  b.size = packed_size;
  b.node_capacity = *capacity;
  return b;
}

// The node buffer is not cleared and keeps stale data, so nothing may follow a link to a node that
// was not written since the reset.
void reset_ppll_buffers(const PpllBuffers& buffers, const webgpu::CommandEncoder& encoder) {
  for (const webgpu::Buffer* b : {&buffers.head_buffer, &buffers.counter_buffer, &buffers.overflow_buffer})
    wgpu().CommandEncoderClearBuffer(encoder.get(), b->get(), 0, WGPU_WHOLE_SIZE);
}

void update_ppll_buffers(std::optional<PpllBuffers>& slot, const webgpu::Device& device, std::uint32_t width,
                         std::uint32_t height) {
  if (width == 0 || height == 0) return;
  const std::uint32_t packed = pack_render_size(width, height);
  if (slot && slot->size == packed) return;
  slot.reset();  // release the old storage before asking for the new
  // A failed creation leaves the slot empty, so the next call tries again.
  slot = create_ppll_buffers(device, packed);
}

}  // namespace orvel
