// Draw-list uploads: a dirty list grows by the buffer-vector rule and asks for a new bind
// group, a clean one keeps what the GPU holds, and a growth past the device is refused
// without stopping, leaving the list undrawn and dirty.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/draw_list_sync.h"
#include "gpu/gpu_resources.h"

namespace orvel {
namespace {

constexpr WGPUBufferUsage kUsage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;

using Record = std::array<std::uint8_t, 112>;

std::vector<Record> records(std::size_t n, std::uint8_t first) {
  std::vector<Record> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i].fill(static_cast<std::uint8_t>(first + i));
  return out;
}

std::span<const std::byte> bytes_of(const std::vector<Record>& r) { return std::as_bytes(std::span(r)); }

TEST(DrawListSync, GrowsCleanListsKeepTheirContentsAndRefusalsLeaveTheListUndrawn) {
  ORVEL_REQUIRE_GPU(gpu);
  GpuBufferVector params = GpuBufferVector::new_zeroed(gpu, "ShapeDrawList_ParamsBuffer", 112, 1, kUsage);
  GpuBufferVector points = GpuBufferVector::new_zeroed(gpu, "ShapeDrawList_VertexBuffer", 16, 1, kUsage);
  const std::vector<std::array<float, 4>> five_points(5, {1, 2, 3, 0});
  const auto point_bytes = std::as_bytes(std::span(five_points));

  bool dirty = true;
  webgpu::CommandEncoder grow = webgpu::create_command_encoder(gpu.device(), "test::grow");
  const std::vector<Record> first = records(5, 1);
  DrawListUpload up = sync_draw_list(gpu, grow, dirty, params, bytes_of(first), &points, point_bytes, gpu.limits());
  EXPECT_TRUE(up.drawable);
  EXPECT_TRUE(up.rebuild_bind_group);
  EXPECT_FALSE(dirty);
  EXPECT_EQ(params.capacity(), 8u);
  EXPECT_EQ(points.capacity(), 8u);
  EXPECT_EQ(testing::submit_and_read(gpu, grow, params.buffer().get(), 112)[0], 1);

  // Not dirty: the changed CPU list is not uploaded.
  webgpu::CommandEncoder clean = webgpu::create_command_encoder(gpu.device(), "test::clean");
  const std::vector<Record> changed = records(8, 50);
  up = sync_draw_list(gpu, clean, dirty, params, bytes_of(changed), &points, point_bytes, gpu.limits());
  EXPECT_TRUE(up.drawable);
  EXPECT_FALSE(up.rebuild_bind_group);
  EXPECT_EQ(testing::submit_and_read(gpu, clean, params.buffer().get(), 112)[0], 1);

  // Dirty and within capacity: written in place, the bind group stays.
  dirty = true;
  const webgpu::Buffer grown = params.buffer();
  webgpu::CommandEncoder in_place = webgpu::create_command_encoder(gpu.device(), "test::in_place");
  up = sync_draw_list(gpu, in_place, dirty, params, bytes_of(changed), &points, point_bytes, gpu.limits());
  EXPECT_FALSE(up.rebuild_bind_group);
  EXPECT_TRUE(params.buffer() == grown);
  EXPECT_EQ(testing::submit_and_read(gpu, in_place, params.buffer().get(), 112)[0], 50);

  // A device whose largest buffer holds 8 records refuses the ninth; nothing changes.
  WGPULimits small = gpu.limits();
  small.maxBufferSize = 112 * 8;
  small.maxStorageBufferBindingSize = 112 * 8;
  std::string refusal;
  webgpu::CommandEncoder refuse = webgpu::create_command_encoder(gpu.device(), "test::refuse");
  const std::vector<Record> nine = records(9, 90);
  EXPECT_EQ(sync_draw_list_array(gpu, refuse, params, bytes_of(nine), small, &refusal), DrawArraySync::Refused);
  EXPECT_EQ(refusal,
            "GPU buffer ShapeDrawList_ParamsBuffer needs 1008 bytes, exceeding the device allocation limit of 896 bytes");
  dirty = true;
  up = sync_draw_list(gpu, refuse, dirty, params, bytes_of(nine), &points, point_bytes, small);
  EXPECT_FALSE(up.drawable);
  EXPECT_TRUE(dirty);
  EXPECT_TRUE(params.buffer() == grown);
  EXPECT_EQ(params.len(), 8u);
  EXPECT_EQ(testing::submit_and_read(gpu, refuse, params.buffer().get(), 112)[0], 50);
}

}  // namespace
}  // namespace orvel
