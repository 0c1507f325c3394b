// Surface buffers, the tool blit and the overlay shaders on the test device, through read-back.

#include <gtest/gtest.h>

#include <cstring>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/surface_gpu_buffers.h"

namespace orvel {
namespace {

using model::SharedArray;

template <class T>
T read_as(const std::vector<std::uint8_t>& bytes, std::size_t offset = 0) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

model::MeshSurface one_triangle() {
  model::MeshSurface s;
  s.source_mesh.positions = SharedArray<model::Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  s.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2});
  s.source_mesh.uvs = SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {0, 1}});
  s.source_triangle_states = {{0, 1}};
  return s;
}

TEST(SurfaceGpuBuffers, BuildsOnceAndRewritesTheOverlayOnlyWhenAsked) {
  ORVEL_REQUIRE_GPU(gpu);
  model::MeshSurface surface = one_triangle();
  surface.symmetry.local_space[12] = 3.0f;
  model::SurfaceRuntime rt;  // no wire, UV wire or padding lists
  rt.highlight_base_color = {10, 20, 30, 40};

  create_mesh_surface_gpu_buffers(surface, rt, gpu, false, {});
  const model::MeshSurfaceGpuBuffers* b = (**rt.gpu_buffers->read()).get();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->triangle_count, 1u);
  EXPECT_EQ(b->vertex_buffer.size, 3u * 52);
  EXPECT_EQ(b->wire_index_buffer.size, 4u);  // empty lists still get one element
  EXPECT_EQ(b->wire_index_buffer.capacity, 1u);
  EXPECT_EQ(b->wire_segment_count, 0u);
  EXPECT_EQ(b->uv_wire_index_buffer.size, 4u);
  EXPECT_EQ(b->padding_point_buffer.size, 8u);
  EXPECT_EQ(b->padding_segment_count, 0u);
  EXPECT_EQ(b->vertex_buffer.label, "MeshSurface_VertexBuffer");

  auto states = testing::read_bound_buffer(gpu, b->triangle_state_buffer.buffer.get(),
                                           WGPUBufferBindingType_ReadOnlyStorage, 4);
  EXPECT_EQ(read_as<std::uint32_t>(states), 1u);
  auto vertices = testing::read_bound_buffer(gpu, b->vertex_buffer.buffer.get(),
                                             WGPUBufferBindingType_ReadOnlyStorage, 156);
  EXPECT_EQ(read_as<float>(vertices, 52), 1.0f);  // second vertex x

  // Without a rewrite the block is the initial one: the frame as stored, no colour.
  auto overlay = testing::read_bound_buffer(gpu, b->overlay_buffer.get(),
                                            WGPUBufferBindingType_Uniform, 80);
  EXPECT_EQ(read_as<float>(overlay, 48), 3.0f);
  EXPECT_EQ(read_as<std::uint32_t>(overlay, 64), 0u);

  // A second call keeps the buffers and rewrites the block.
  create_mesh_surface_gpu_buffers(surface, rt, gpu, true, {});
  EXPECT_EQ((**rt.gpu_buffers->read()).get(), b);
  overlay = testing::read_bound_buffer(gpu, b->overlay_buffer.get(), WGPUBufferBindingType_Uniform, 80);
  EXPECT_EQ(read_as<float>(overlay, 48), -3.0f);
  EXPECT_EQ(read_as<std::uint32_t>(overlay, 64), pack_rgba8(10, 20, 30, 40));
}

TEST(SurfaceGpuBuffers, RefusedSurfaceKeepsNoBuffersUntilItChanges) {
  ORVEL_REQUIRE_GPU(gpu);
  model::LiveMeshSurface surface = model::LiveMeshSurface::create(one_triangle().source_mesh);
  surface.runtime.gpu_refusal = "refused before";
  create_mesh_surface_gpu_buffers(surface.record, surface.runtime, gpu, true, {});
  EXPECT_EQ((**surface.runtime.gpu_buffers->read()).get(), nullptr);
  model::invalidate_gpu_resources(surface);
  EXPECT_FALSE(surface.runtime.gpu_refusal);
  create_mesh_surface_gpu_buffers(surface.record, surface.runtime, gpu, true, {});
  EXPECT_NE((**surface.runtime.gpu_buffers->read()).get(), nullptr);
}

}  // namespace
}  // namespace orvel
