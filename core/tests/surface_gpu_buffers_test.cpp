/*
 * Checks how a surface's mesh, triangle states, symmetry and highlight settings are packed into
 * the values sent to the GPU, and which buffer size limit applies. The packing tests start from
 * the same two-triangle quad, change one aspect of it and compare the packed result with exact
 * numbers. The device limits are filled in by hand, so no GPU device is created.
 */
#include "core/state/viewport/surface_gpu_buffers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvel {
namespace {

using model::MeshSurface;
using model::SharedArray;
using model::SurfaceRuntime;
using model::TriangleState;

// Two triangles over four vertices, normals and uvs per corner.
MeshSurface two_triangles() {
  MeshSurface s;
  s.source_mesh.positions = SharedArray<model::Vec3f>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  s.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
  s.source_mesh.uvs =
      SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
  s.source_mesh.normals = SharedArray<model::Vec3f>(std::vector<model::Vec3f>(6, {0, 0, 1}));
  // Each state is a pair of selected, then visible.
  s.source_triangle_states = {{1, 1}, {1, 1}};
  return s;
}

TEST(SurfaceGpuPacking, VerticesHiddenTrianglesAndShortTangents) {
  MeshSurface s = two_triangles();
  SurfaceRuntime rt;
  // Tangents for the first triangle only: the second gets the default.
  rt.render_tangents = SharedArray<model::Vec4f>(std::vector<model::Vec4f>(3, {0, 1, 0, -1}));
  // Packing undoes the indexing, giving one vertex per corner: corner 5 has index 3, so it takes
  // position (0, 1, 0).
  std::vector<MeshVertex> v = pack_surface_vertices(s, rt);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[2].position, (std::array<float, 3>{1, 1, 0}));
  EXPECT_EQ(v[5].position, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(v[4].uv, (std::array<float, 2>{1, 1}));
  EXPECT_EQ(v[1].normal, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(v[2].tangent, (std::array<float, 4>{0, 1, 0, -1}));
  // Corner 3 is the first one past the three stored tangents.
  EXPECT_EQ(v[3].tangent, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(v[0].flags, 0u);

  // A hidden triangle collapses to three zero vertices; with every triangle hidden, all zero.
  s.source_triangle_states = {{1, 0}, {0, 0}};
  // The count stays at six so that triangle t keeps vertices 3t to 3t + 2 even when it is hidden.
  v = pack_surface_vertices(s, rt);
  ASSERT_EQ(v.size(), 6u);
  for (const MeshVertex& vertex : v) {
    const MeshVertex zero{};
    // Comparing whole structs also covers the tangent, which must not fall back to the (1, 0, 0,
    // 1) default here.
    EXPECT_EQ(std::memcmp(&vertex, &zero, sizeof zero), 0);
  }

  // Missing normals and uvs read as zero rather than past the lists.
  s = two_triangles();
  s.source_mesh.normals = {};
  s.source_mesh.uvs = SharedArray<model::Vec2f>({{0.5f, 0.5f}});
  v = pack_surface_vertices(s, rt);
  EXPECT_EQ(v[0].uv, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(v[1].uv, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(v[1].normal, (std::array<float, 3>{0, 0, 0}));
}

TEST(SurfaceGpuPacking, TriangleStateWords) {
  MeshSurface s = two_triangles();
  s.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3, 0, 1, 3, 1, 2, 3, 0, 1, 2});
  // selected and visible, visible only, hidden (either selection), then missing: a new state
  s.source_triangle_states = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
  // The fifth triangle has no state and packs to 0, the same word as selected and visible. Both
  // hidden states give 2.
  EXPECT_EQ(pack_triangle_states(s), (std::vector<std::uint32_t>{0, 1, 2, 2, 0}));
}

TEST(SurfaceGpuPacking, OverlayBlocks) {
  MeshSurface s = two_triangles();
  s.symmetry.axis = {true, false, true};
  s.symmetry.local_space[12] = 2.0f;
  const OverlayData initial = initial_overlay_data(s.symmetry);
  EXPECT_EQ(initial.symm_transform[12], 2.0f);  // as stored
  // The first byte is 4 when there is no runtime to supply a hovered axis; the other three are the
  // x, y and z axis flags.
  EXPECT_EQ(initial.hovered_axis, pack_rgba8(4, 1, 0, 1));
  EXPECT_EQ(initial.color_modulate, 0u);
  EXPECT_EQ(initial.uv_aspect_ratio, 1.0f);

  SurfaceRuntime rt;
  rt.hovered_symmetry_axis = 2;
  rt.highlight_base_color = {0, 0, 0, 0};
  rt.highlight_color = {200, 100, 50, 200};
  rt.highlight_strength = 0.3f;  // half strength
  std::vector<model::TextureSet> sets(2);
  sets[1].reference_resolution = {2048, 1024};
  s.texture_set_idx = 1;
  OverlayData frame = frame_overlay_data(s, rt, sets);
  // The stored frame translates x by 2, so its inverse translates by -2.
  EXPECT_EQ(frame.symm_transform[12], -2.0f);  // the inverse frame
  EXPECT_EQ(frame.hovered_axis, pack_rgba8(2, 1, 0, 1));
  // Halfway from the zero base colour to the highlight: 200 becomes 100 and 50 becomes 25.
  EXPECT_EQ(frame.color_modulate, pack_rgba8(100, 50, 25, 100));
  // Height over width: 1024 / 2048.
  EXPECT_EQ(frame.uv_aspect_ratio, 0.5f);

  rt.highlight_strength = 0.0f;  // the modulate colour alone
  rt.highlight_base_color = {1, 2, 3, 4};
  sets[1].uv_aspect_ratio = model::TextureSetUvAspectRatio::Square;
  frame = frame_overlay_data(s, rt, sets);
  EXPECT_EQ(frame.color_modulate, pack_rgba8(1, 2, 3, 4));
  EXPECT_EQ(frame.uv_aspect_ratio, 1.0f);

  // No texture set, or a reference resolution with a zero side: square.
  sets[1].uv_aspect_ratio = model::TextureSetUvAspectRatio::ReferenceResolution;
  // A zero width would otherwise be the divisor.
  sets[1].reference_resolution = {0, 1024};
  EXPECT_EQ(frame_overlay_data(s, rt, sets).uv_aspect_ratio, 1.0f);
  // Index 5 is past the two sets and counts as having none.
  s.texture_set_idx = 5;
  EXPECT_EQ(frame_overlay_data(s, rt, sets).uv_aspect_ratio, 1.0f);
}

TEST(SurfaceGpuPacking, SizeLimitMessage) {
  WGPULimits limits{};
  limits.maxBufferSize = 1000;
  limits.maxStorageBufferBindingSize = 600;
  // Storage usage brings in the smaller binding limit, min(1000, 600). Uniform usage alone is held
  // only to maxBufferSize.
  EXPECT_EQ(buffer_size_limit(limits, WGPUBufferUsage_Vertex | WGPUBufferUsage_Storage), 600u);
  EXPECT_EQ(buffer_size_limit(limits, WGPUBufferUsage_Uniform), 1000u);
  EXPECT_EQ(buffer_limit_message("MeshSurface_VertexBuffer", 1040, 600),
            "GPU buffer MeshSurface_VertexBuffer needs 1040 bytes, exceeding the device "
            "allocation limit of 600 bytes");
}

}  // namespace
}  // namespace orvel
