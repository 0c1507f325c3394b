// Linked-list storage: the node capacity under device limits, the buffers and bind groups a
// panel gets, the per-frame reset and when a resize replaces or keeps them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/ppll_buffers.h"
#include "renderer_test_support.h"

namespace orvel {
namespace {

using webgpu::wgpu;

WGPULimits limits_of(std::uint64_t buffer, std::uint64_t binding) {
  WGPULimits l{};
  l.maxBufferSize = buffer;
  l.maxStorageBufferBindingSize = binding;
  return l;
}

TEST(PpllCapacity, FollowsPixelsAndTheSmallerBufferLimit) {
  constexpr std::uint64_t kBig = std::uint64_t{1} << 32;
  struct Case {
    std::uint32_t width, height;
    std::uint64_t buffer, binding;
    std::optional<std::uint32_t> nodes;
  };
  // A node takes 12 bytes and a head 4 bytes per pixel. The count is the least of 8 per pixel and
  // what fits in 128 MiB or either limit, cut to whole nodes: 96 / 12 = 8, 95 / 12 = 7, 40000 / 12
  // = 3333 and 134217728 / 12 = 11184810. At 100 x 100 the heads need 40000 bytes, so a limit of
  // 39999 leaves no capacity at all.
  const Case cases[] = {
      {1, 1, kBig, kBig, 8},
      {1, 1, 96, kBig, 8},
      {1, 1, kBig, 95, 7},                // the binding limit bounds the pool
      {1920, 1080, kBig, kBig, 11184810},  // 128 MiB of nodes, not 8 per pixel
      {100, 100, kBig, kBig, 80000},
      {0, 600, kBig, kBig, std::nullopt},
      {800, 0, kBig, kBig, std::nullopt},
      {1, 1, 11, kBig, std::nullopt},          // not one node
      {100, 100, kBig, 39999, std::nullopt},  // the heads alone do not fit
      {100, 100, 40000, kBig, 3333},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ppll_node_capacity(pack_render_size(c.width, c.height), limits_of(c.buffer, c.binding)), c.nodes)
        << c.width << " x " << c.height << ", limits " << c.buffer << " / " << c.binding;
  // The width sits in the low 16 bits and the height in the high 16, so each side must stay below
  // 65536.
  EXPECT_EQ(pack_render_size(1920, 1080), 1920u | (1080u << 16));
}

TEST(PpllBuffers, MadeForTheSizeAndResetBeforeEachFrame) {
  ORVEL_REQUIRE_GPU(gpu);
  std::optional<PpllBuffers> made;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    made = create_ppll_buffers(gpu.device(), pack_render_size(3, 2));
  });
  ASSERT_FALSE(error) << *error;
  ASSERT_TRUE(made);
  const PpllBuffers& b = *made;
  EXPECT_EQ(b.size, pack_render_size(3, 2));
  // Six pixels: 6 x 8 = 48 nodes of 12 bytes make 576, and 6 heads of 4 bytes make 24.
  EXPECT_EQ(b.node_capacity, 48u);
  EXPECT_EQ(wgpu().BufferGetSize(b.head_buffer.get()), 24u);
  EXPECT_EQ(wgpu().BufferGetSize(b.node_buffer.get()), 576u);
  EXPECT_EQ(wgpu().BufferGetSize(b.counter_buffer.get()), 4u);
  EXPECT_EQ(wgpu().BufferGetSize(b.overflow_buffer.get()), 4u);
  EXPECT_TRUE(b.bind_group && b.resolve_bind_group);
  EXPECT_FALSE(create_ppll_buffers(gpu.device(), pack_render_size(0, 600)));

  // Last frame's lists: every word set. The reset empties heads, counter and overflow; the
  // nodes are left as they were (no head reaches them).
  const std::vector<std::uint32_t> stale(144, 7);
  // Each write takes just the buffer's own size from the 144 words, which is the node buffer's
  // full length (576 / 4). Queue writes land before work submitted later, so the reset below meets
  // the stale values.
  for (const webgpu::Buffer* buf : {&b.head_buffer, &b.node_buffer, &b.counter_buffer, &b.overflow_buffer})
    wgpu().QueueWriteBuffer(gpu.queue().get(), buf->get(), 0, stale.data(), wgpu().BufferGetSize(buf->get()));
  error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::reset");
    reset_ppll_buffers(b, encoder);
    webgpu::submit(gpu.queue(), encoder);
  });
  ASSERT_FALSE(error) << *error;
  // The buffers are not copy sources: a compute pass copies each out.
  auto read = [&](const webgpu::Buffer& src, std::uint32_t count) {
    const std::string wgsl =
        "@group(0) @binding(0) var<storage, read> src: array<u32>;\n"
        "@group(3) @binding(0) var<storage, read_write> dst: array<u32>;\n"
        "@compute @workgroup_size(1) fn main() {\n"
        "  for (var i = 0u; i < " + std::to_string(count) + "u; i++) { dst[i] = src[i]; }\n}\n";
    const testing::BufferAt at[] = {{0, 0, src.get()}};
    const std::vector<float> raw = testing::run_compute(gpu, wgsl, count, at);
    std::vector<std::uint32_t> out(count);
    // The helper hands back floats, so the bits are copied over; a numeric conversion would turn
    // the integer 7 into 0.
    std::memcpy(out.data(), raw.data(), count * 4);
    return out;
  };
  EXPECT_EQ(read(b.head_buffer, 6), std::vector<std::uint32_t>(6, 0));
  EXPECT_EQ(read(b.counter_buffer, 1), std::vector<std::uint32_t>(1, 0));
  EXPECT_EQ(read(b.overflow_buffer, 1), std::vector<std::uint32_t>(1, 0));
  EXPECT_EQ(read(b.node_buffer, 144), std::vector<std::uint32_t>(144, 7));
}

// No buffers can be made while a side is zero, so an empty slot stays empty and a filled one keeps
// what it has. An equal size must not make new buffers either; a different size that is not zero
// replaces them.
TEST(PpllBuffers, AResizeReplacesThemAndAZeroSizeKeepsThem) {
  ORVEL_REQUIRE_GPU(gpu);
  std::optional<PpllBuffers> slot;
  update_ppll_buffers(slot, gpu.device(), 0, 600);
  EXPECT_FALSE(slot);
  update_ppll_buffers(slot, gpu.device(), 800, 600);
  ASSERT_TRUE(slot);
  // The raw handle is kept to show that a resize to the same size creates nothing anew.
  const WGPUBuffer first = slot->head_buffer.get();
  update_ppll_buffers(slot, gpu.device(), 800, 600);
  EXPECT_EQ(slot->head_buffer.get(), first);
  update_ppll_buffers(slot, gpu.device(), 0, 600);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->size, pack_render_size(800, 600));
  update_ppll_buffers(slot, gpu.device(), 801, 600);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->size, pack_render_size(801, 600));
  // One pixel more in width is enough to replace them: 4 x 801 x 600 = 1922400 bytes of heads.
  EXPECT_EQ(wgpu().BufferGetSize(slot->head_buffer.get()), 4u * 801 * 600);
}

}  // namespace
}  // namespace orvel
