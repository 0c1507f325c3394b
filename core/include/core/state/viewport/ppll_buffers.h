#pragma once
// The GPU storage of one panel's per-pixel linked lists: a head word per pixel, the node pool,
// the node counter and the overflow word, with the bind groups of the collect and resolve
// passes. Made when the panel's render size changes, cleared every frame before collecting.

#include <cstdint>
#include <optional>

#include "webgpu/webgpu.h"

namespace orvel {

// Node pool ceiling: 128 MiB of 12-byte nodes.
inline constexpr std::uint64_t kPpllMaxNodeBytes = 0x8000000;
inline constexpr std::uint64_t kPpllNodeBytes = 12;
// At most this many nodes per pixel on average.
inline constexpr std::uint64_t kPpllNodesPerPixel = 8;

// Render width in the low 16 bits, height in the high 16 bits.
constexpr std::uint32_t pack_render_size(std::uint32_t width, std::uint32_t height) {
  return (width & 0xffffu) | ((height & 0xffffu) << 16);
}

// Nodes for a panel of the packed size under the device's buffer limits; none when the panel
// is empty or not even the head buffer (or one node) fits in a storage binding.
std::optional<std::uint32_t> ppll_node_capacity(std::uint32_t packed_size, const WGPULimits& limits);

struct PpllBuffers {
  webgpu::Buffer head_buffer;
  webgpu::Buffer node_buffer;
  webgpu::Buffer counter_buffer;
  webgpu::Buffer overflow_buffer;
  webgpu::BindGroupLayout layout;
  webgpu::BindGroupLayout resolve_layout;
  webgpu::BindGroup bind_group;
  webgpu::BindGroup resolve_bind_group;
  std::uint32_t size = 0;  // packed render size the buffers were made for
  std::uint32_t node_capacity = 0;
};

std::optional<PpllBuffers> create_ppll_buffers(const webgpu::Device& device, std::uint32_t packed_size);

// Records clearing the heads, the counter and the overflow word; stale nodes stay unreachable.
void reset_ppll_buffers(const PpllBuffers& buffers, const webgpu::CommandEncoder& encoder);

// Keeps `slot` when it was made for `packed_size`; otherwise replaces it (the old buffers are
// released even when the new ones cannot be made). A zero width or height keeps the slot.
void update_ppll_buffers(std::optional<PpllBuffers>& slot, const webgpu::Device& device,
                         std::uint32_t width, std::uint32_t height);

}  // namespace orvel
