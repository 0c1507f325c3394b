/*
 * Runs compute_expand_geometry on a two-triangle unit square and on an empty surface. The call
 * reads the source mesh, the texture set's padding and the dirty flags, rewrites the runtime
 * arrays that are out of date and clears the flags. Since array handles can share storage, the
 * tests tell a rebuilt array from a kept one by its storage and not by its contents.
 * CountingBuffers shows when the surface lets its GPU buffers go.
 */
#include "core/model/expand_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel {
namespace {

using model::compute_expand_geometry;
using model::LiveMeshSurface;
using model::padding_width;
using model::TextureSet;

// A unit square of two triangles with UVs equal to x, y, tangents per corner.
model::TriangleMesh square() {
  // The four positions are stored once per vertex, while the six UVs and tangents are stored per
  // triangle corner: corner k of triangle t reads entry 3 * t + k.
  model::TriangleMesh m;
  m.positions = model::SharedArray<model::Vec3f>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  m.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
  m.uvs = model::SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
  m.tangents = model::SharedArray<model::Vec4f>(std::vector<model::Vec4f>(6, {1, 0, 0, 1}));
  return m;
}

// Counts its own destruction in *drops. The surface owns the buffers once they are given, so the
// counter must be alive when it drops them.
struct CountingBuffers : model::MeshSurfaceGpuBuffers {
  explicit CountingBuffers(int* drops) : drops(drops) {}
  ~CountingBuffers() override { ++*drops; }
  int* drops;
};

void give_gpu_buffers(LiveMeshSurface& s, int* drops) {
  **s.runtime.gpu_buffers->write() = std::make_unique<CountingBuffers>(drops);
}

bool flags_clear(const LiveMeshSurface& s) {
  return !s.runtime.source_dirty && !s.runtime.expanded_dirty && !s.runtime.gpu_dirty;
}

// For n pieces, the corner arrays hold 3 * n entries and the map and the leaf list hold n. The
// mesh arrays must be handles on the query storage, not copies, and only an empty result may lack
// BVH nodes.
void expect_consistent(const model::ExpandedGeometry& g) {
  const std::size_t n = g.triangle_map.size();
  EXPECT_EQ(g.query_positions.size(), 3 * n);
  EXPECT_EQ(g.query_indices.size(), 3 * n);
  EXPECT_EQ(g.query_uvs.size(), 3 * n);
  EXPECT_EQ(g.barycentrics.size(), 3 * n);
  EXPECT_TRUE(g.mesh_positions.shares_storage_with(g.query_positions));
  EXPECT_TRUE(g.mesh_indices.shares_storage_with(g.query_indices));
  EXPECT_EQ(g.bvh_leaf_entries.size(), n);
  EXPECT_EQ(g.bvh_nodes.empty(), n == 0);
}

TEST(ExpandGeometry, PaddingWidthFromTheTextureSet) {
  struct Case {
    std::uint32_t padding, w, h;
    float width;
  };
  // The width is padding over the shorter side: 8 / 1024 = 0.0078125 and 3 / 3 = 1. With a side of
  // 0 the result is 1 / 1024, whatever the padding.
  for (const Case c : {Case{8, 2048, 1024, 0.0078125f}, Case{4, 0, 1024, 1.0f / 1024},
                       Case{4, 512, 0, 1.0f / 1024}, Case{3, 3, 7, 1.0f}}) {
    TextureSet set;
    set.padding = c.padding;
    set.reference_resolution = {c.w, c.h};
    EXPECT_EQ(padding_width(&set), c.width) << c.padding << " " << c.w << "x" << c.h;
  }
  EXPECT_EQ(padding_width(nullptr), 1.0f / 1024);
}

TEST(ExpandGeometry, UnpaddedRebuildOfASquare) {
  std::vector<TextureSet> sets(1);
  sets[0].padding = 0;  // padding off
  LiveMeshSurface s = LiveMeshSurface::create(square());
  // Ties the surface to sets[0], whose zero padding turns the outline off although the last
  // argument allows one.
  s.record.texture_set_idx = 0;
  int drops = 0;
  give_gpu_buffers(s, &drops);
  compute_expand_geometry(s, sets, true);
  EXPECT_TRUE(flags_clear(s));
  EXPECT_EQ(drops, 1);

  const auto& g = s.runtime.expanded;
  expect_consistent(g);
  EXPECT_TRUE(g.padding_outline.empty());
  // Each half of the layout becomes 2^14 pieces; triangle 1 comes off the stack first.
  ASSERT_EQ(g.triangle_map.size(), 2u * 16384);
  EXPECT_TRUE(std::all_of(g.triangle_map.begin(), g.triangle_map.begin() + 16384,
                          [](std::uint32_t t) { return t == 1; }));
  EXPECT_TRUE(std::all_of(g.triangle_map.begin() + 16384, g.triangle_map.end(),
                          [](std::uint32_t t) { return t == 0; }));
  // On a flat square the barycentrics reproduce each corner from its source triangle.
  for (std::size_t c = 0; c < g.query_positions.size(); c += 97) {
    // 97 is one more than a multiple of 3, so successive samples step through corners 0, 1 and 2:
    // c = 97 is corner 1 of piece 32.
    const std::uint32_t src = g.triangle_map[c / 3];
    const auto& pos = s.record.source_mesh.positions;
    const auto& idx = s.record.source_mesh.indices;
    const auto a = pos[idx[3 * src]], b = pos[idx[3 * src + 1]], cc = pos[idx[3 * src + 2]];
    const float w0 = g.barycentrics[c].x, w1 = g.barycentrics[c].y, w2 = 1 - w0 - w1;
    EXPECT_NEAR(w0 * a[0] + w1 * b[0] + w2 * cc[0], g.query_positions[c].x, 1e-5f);
    EXPECT_NEAR(w0 * a[1] + w1 * b[1] + w2 * cc[1], g.query_positions[c].y, 1e-5f);
  }

  // The source rebuild ran too.
  EXPECT_EQ(s.runtime.wire_indices.size(), 2u * 5);
  // The position wires hold the square's five edges once, with two ends each. The UV wires count 2
  // triangles * 3 edges * 2 ends = 12, so the diagonal appears twice.
  EXPECT_EQ(s.runtime.uv_wire_indices.size(), 12u);
  EXPECT_EQ(s.runtime.triangle_islands.size(), 2u);
  EXPECT_TRUE(s.runtime.render_tangents.shares_storage_with(s.record.source_mesh.tangents));
}

TEST(ExpandGeometry, PaddedRebuildWithoutTextureSet) {
  LiveMeshSurface s = LiveMeshSurface::create(square());
  compute_expand_geometry(s, {}, true);
  const auto& g = s.runtime.expanded;
  expect_consistent(g);
  ASSERT_FALSE(g.padding_outline.empty());
  // The outline lies at 2^-10 outside the unit square.
  for (Vec2 p : g.padding_outline) {
    // For p = (-1/1024, 0.5), dx is 1/1024 and dy is 0. Beyond a corner both are positive and
    // hypot measures the distance to the corner point, so the outline has to be rounded there.
    const float dx = std::max({-p.x, p.x - 1, 0.0f}), dy = std::max({-p.y, p.y - 1, 0.0f});
    EXPECT_NEAR(std::hypot(dx, dy), 1.0f / 1024, 1e-6f);
  }
  for (std::uint32_t t : g.triangle_map) ASSERT_LT(t, 2u);

  // The placeholder passes padding off.
  LiveMeshSurface placeholder = LiveMeshSurface::create(square());
  compute_expand_geometry(placeholder, {}, false);
  EXPECT_TRUE(placeholder.runtime.expanded.padding_outline.empty());
}

TEST(ExpandGeometry, FlagsDecideWhatIsRebuilt) {
  LiveMeshSurface s = LiveMeshSurface::create(square());
  compute_expand_geometry(s, {}, false);
  // These handles keep the first build's storage alive, so a rebuilt array can't land in the same
  // storage and pass for the old one.
  const auto positions = s.runtime.expanded.query_positions;
  const auto wires = s.runtime.wire_indices;
  int drops = 0;

  // No flag: nothing changes, the GPU buffers stay.
  give_gpu_buffers(s, &drops);
  compute_expand_geometry(s, {}, false);
  EXPECT_EQ(drops, 0);
  EXPECT_TRUE(s.runtime.expanded.query_positions.shares_storage_with(positions));

  // Only gpu_dirty: the buffers go, the geometry stays.
  s.runtime.gpu_dirty = true;
  compute_expand_geometry(s, {}, false);
  EXPECT_EQ(drops, 1);
  EXPECT_TRUE(flags_clear(s));
  EXPECT_TRUE(s.runtime.expanded.query_positions.shares_storage_with(positions));
  EXPECT_TRUE(s.runtime.wire_indices.shares_storage_with(wires));

  // Hiding every triangle empties the query mesh; the source arrays are not rebuilt.
  for (auto& st : s.record.source_triangle_states) st.visible = 0;
  // Visibility feeds the expansion only, so this flag is enough and the wire arrays keep their
  // storage.
  s.runtime.expanded_dirty = true;
  compute_expand_geometry(s, {}, false);
  EXPECT_TRUE(flags_clear(s));
  expect_consistent(s.runtime.expanded);
  EXPECT_TRUE(s.runtime.expanded.triangle_map.empty());
  EXPECT_TRUE(s.runtime.wire_indices.shares_storage_with(wires));
  // The old arrays stay valid for whoever still holds them.
  EXPECT_EQ(positions.size(), 3u * 2 * 16384);
}

TEST(ExpandGeometry, EmptySurface) {
  LiveMeshSurface s = LiveMeshSurface::create_empty();
  compute_expand_geometry(s, {}, true);
  EXPECT_TRUE(flags_clear(s));
  expect_consistent(s.runtime.expanded);
  EXPECT_TRUE(s.runtime.expanded.query_positions.empty());
  EXPECT_TRUE(s.runtime.wire_indices.empty());
  EXPECT_TRUE(s.runtime.triangle_islands.empty());
}

}  // namespace
}  // namespace orvel
