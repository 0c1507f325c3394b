/*
 * Checks the state kept next to a mesh surface: what a new one starts with, when it is shown, when
 * its GPU objects are freed, how the selection highlight fades, and which layers, edges and
 * triangles are passed on. The tests call the functions directly on small hand-made data, with
 * counting objects in place of real GPU resources. The edge lists are also compared with a simple
 * reference over random meshes.
 */
#include "core/model/surface_runtime.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/model/query_mesh.h"

namespace orvel::model {
namespace {

TriangleMesh mesh_with_indices(std::vector<std::uint32_t> idx) {
  TriangleMesh m;
  m.positions = SharedArray<Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  m.indices = SharedArray<std::uint32_t>(std::move(idx));
  return m;
}

TEST(SurfaceRuntime, NewSurfacesAndTheirTriangleStates) {
  // Seven indices hold 7 / 3 = 2 whole triangles, so two states are made and the last index is
  // left out.
  EXPECT_EQ(LiveMeshSurface::create(mesh_with_indices({0, 1, 2, 1, 3, 2, 0}))
                .record.source_triangle_states,
            (std::vector<TriangleState>{{1, 1}, {1, 1}}));
  EXPECT_TRUE(
      LiveMeshSurface::create(mesh_with_indices({0, 1})).record.source_triangle_states.empty());

  const LiveMeshSurface s = LiveMeshSurface::create(mesh_with_indices({0, 1, 2}));
  EXPECT_TRUE(s.runtime.visible);
  EXPECT_TRUE(s.runtime.source_dirty && s.runtime.expanded_dirty && s.runtime.gpu_dirty);
  EXPECT_FALSE(s.record.texture_set_idx.has_value());
  EXPECT_EQ(s.record.symmetry.axis, (std::array<bool, 3>{true, false, false}));
  EXPECT_TRUE(s.runtime.wire_indices.empty());
  EXPECT_TRUE(s.runtime.expanded.query_positions.empty());

  const LiveMeshSurface e = LiveMeshSurface::create_empty();
  EXPECT_FALSE(e.runtime.visible);
  EXPECT_TRUE(e.runtime.source_dirty && e.runtime.expanded_dirty && e.runtime.gpu_dirty);
  EXPECT_TRUE(e.record.source_triangle_states.empty());

  struct Case {
    TriangleState state;
    std::uint32_t word;
  };
  // The second field is looked at first: 0 there gives 2 whatever the first field holds. With 1
  // there, a first field of 1 gives 0 and a first field of 0 gives 1.
  for (const Case c : {Case{{0, 1}, 1}, Case{{1, 1}, 0}, Case{{0, 0}, 2}, Case{{1, 0}, 2}})
    EXPECT_EQ(triangle_state_gpu_word(c.state), c.word);
}

TEST(SurfaceRuntime, SoloAndMuteDecideEffectiveVisibility) {
  struct Case {
    std::vector<std::pair<bool, bool>> solo_mute;
    std::vector<bool> visible;
  };
  // One soloed surface hides those that are not soloed, even when it is itself muted, which is why
  // the first case shows nothing. Without a solo, mute alone decides.
  const Case cases[] = {
      {{{true, true}, {false, false}}, {false, false}},  // the only soloed one is muted
      {{{true, false}, {false, false}}, {true, false}},
      {{{false, true}, {false, false}}, {false, true}},
      {{{false, false}, {false, false}}, {true, true}},
  };
  for (const Case& c : cases) {
    std::vector<MeshSurface> surfaces;
    for (auto [solo, mute] : c.solo_mute) {
      surfaces.emplace_back();
      surfaces.back().visibility_solo = solo;
      surfaces.back().visibility_mute = mute;
    }
    // A runtime the editor has not made yet is skipped.
    std::vector<SurfaceRuntime> runtimes(surfaces.size() + 1);
    // All start hidden, so each true found below must have been written by the call, and the extra
    // runtime at the end has to stay as it is.
    for (SurfaceRuntime& runtime : runtimes) runtime.visible = false;
    update_effective_visibility(surfaces, runtimes);
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      EXPECT_EQ(runtimes[i].visible, c.visible[i]) << i;
      EXPECT_EQ(surface_effectively_visible(surfaces, i), c.visible[i]) << i;
    }
    EXPECT_FALSE(runtimes.back().visible);
    EXPECT_FALSE(surface_effectively_visible(surfaces, surfaces.size()));
  }
}

struct CountingBuffers : MeshSurfaceGpuBuffers {
  explicit CountingBuffers(int* drops) : drops(drops) {}
  ~CountingBuffers() override { ++*drops; }
  int* drops;
};
struct CountingTexture : NormalMapGpuTexture {
  explicit CountingTexture(int* drops) : drops(drops) {}
  ~CountingTexture() override { ++*drops; }
  int* drops;
};

TEST(SurfaceRuntime, InvalidationDropsGpuStateUnlessItsLockIsPoisoned) {
  // Declared before s, because locals are destroyed in reverse order and whatever s still holds at
  // the end writes to these counters.
  int buffer_drops = 0, texture_drops = 0;
  LiveMeshSurface s = LiveMeshSurface::create(mesh_with_indices({0, 1, 2}));
  auto fill = [&] {
    **s.runtime.gpu_buffers->write() = std::make_unique<CountingBuffers>(&buffer_drops);
    **s.runtime.normal_map_gpu->write() = std::make_unique<CountingTexture>(&texture_drops);
  };

  // Without a normal map only the surface's own GPU state is touched.
  fill();
  invalidate_gpu_resources(s);
  EXPECT_EQ(buffer_drops, 1);
  EXPECT_EQ(texture_drops, 0);
  EXPECT_EQ(**s.runtime.gpu_buffers->read(), nullptr);

  s.record.normal_map = NormalMapData{};
  fill();  // the old texture, never dropped above, goes now
  EXPECT_EQ(texture_drops, 1);
  invalidate_gpu_resources(s);
  EXPECT_EQ(buffer_drops, 2);
  EXPECT_EQ(texture_drops, 2);

  // A writer that failed poisons the lock: invalidation leaves the buffers alone.
  fill();
  try {
    auto guard = s.runtime.gpu_buffers->write();
    // The exception has to leave this block while guard is alive, since destroying the guard
    // during unwinding is what poisons the lock. The texture has a lock of its own, so it is still
    // dropped below and its count goes from 2 to 3.
    throw std::runtime_error("upload failed");
  } catch (const std::runtime_error&) {
  }
  invalidate_gpu_resources(s);
  EXPECT_EQ(buffer_drops, 2);
  EXPECT_EQ(texture_drops, 3);
}

TEST(SurfaceRuntime, HighlightFadesFromTheSelectionColour) {
  SurfaceRuntime rt;
  start_selection_highlight(rt);
  EXPECT_EQ(rt.highlight_color, (U8Color{20, 100, 200, 200}));
  EXPECT_EQ(selection_highlight_overlay(rt), (U8Color{20, 100, 200, 200}));
  // After 0.3 half of the highlight is left, alpha included: 20, 100, 200, 200 become 10, 50, 100,
  // 100. The next tick asks for more than remains and the strength stops at 0, where the overlay
  // is the base colour alone.
  tick_selection_highlight(rt, 0.3f);
  EXPECT_EQ(selection_highlight_overlay(rt), (U8Color{10, 50, 100, 100}));
  tick_selection_highlight(rt, 1.0f);
  EXPECT_EQ(rt.highlight_strength, 0.0f);
  rt.highlight_base_color = U8Color{1, 2, 3, 4};
  EXPECT_EQ(selection_highlight_overlay(rt), (U8Color{1, 2, 3, 4}));
}

TEST(SurfaceRuntime, VisibleLayersInStackOrder) {
  TextureSet set;
  set.layers.resize(3);
  // The active layer is the hidden one here; it is still returned as active and only missing from
  // the visible list. The results point into set.layers, so resizing that vector would leave them
  // dangling.
  set.layers[1].visible = false;
  set.active_layer_idx = 1;
  VisibleLayers v = collect_visible_layers(set);
  EXPECT_EQ(v.active, &set.layers[1]);
  EXPECT_EQ(v.visible, (std::vector<const CanvasLayer*>{&set.layers[0], &set.layers[2]}));
  set.active_layer_idx = 3;
  EXPECT_EQ(collect_visible_layers(set).active, nullptr);
}

TEST(WireIndices, DistinctEdgesAsCornerNumbers) {
  struct Case {
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> wires;
  };
  // In the second case corners 3, 4 and 5 hold vertices 2, 1 and 3. Edge 2-1 was already listed as
  // 1-2, so only corners 4-5 and 5-3 are added. In the third, 0-0 joins a vertex to itself and 1-0
  // repeats 0-1, leaving corners 1-2.
  const Case cases[] = {
      {{0, 1, 2}, {0, 1, 1, 2, 2, 0}},
      {{0, 1, 2, 2, 1, 3}, {0, 1, 1, 2, 2, 0, 4, 5, 5, 3}},
      {{0, 0, 1}, {1, 2}},
      {{}, {}},
      {{0, 1, 2, 5}, {0, 1, 1, 2, 2, 0}},  // a trailing partial triangle is ignored
  };
  for (const Case& c : cases) EXPECT_EQ(compute_wire_indices(c.indices), c.wires);
  EXPECT_EQ(compute_uv_wire_indices(2),
            (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3}));
  EXPECT_TRUE(compute_uv_wire_indices(0).empty());
}

// Every edge once, at its first use in triangle order, whatever keeps the edges seen: a hub
// vertex at the smaller end of many edges, repeated and reversed edges, vertex numbers far past
// the corners.
TEST(WireIndices, FirstUseOfEveryEdgeOnHubsAndSparseNumbers) {
  const auto reference = [](const std::vector<std::uint32_t>& idx) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::vector<std::uint32_t> out;
    for (std::uint32_t t = 0; t < idx.size() / 3; ++t)
      for (auto [i, j] : {std::pair{0u, 1u}, {1u, 2u}, {2u, 0u}}) {
        const std::uint32_t a = idx[3 * t + i], b = idx[3 * t + j];
        // The smaller vertex goes first in the key, so 1-2 and 2-1 are one edge; insert reports
        // true just the first time.
        if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second)
          out.insert(out.end(), {3 * t + i, 3 * t + j});
      }
    return out;
  };
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t vertices = 3 + round * 7;
    std::uniform_int_distribution<std::uint32_t> pick(0, vertices - 1);
    std::vector<std::uint32_t> idx;
    for (int t = 0; t < 20 + round * 10; ++t) {
      const bool hub = round % 3 == 0 && t % 2 == 0;  // vertex 0 in half of the triangles
      idx.insert(idx.end(), {hub ? 0u : pick(rng), pick(rng), pick(rng)});
      // Every ninth triangle is followed by one that starts with its first edge reversed: after
      // (a, b, c) comes (b, a, x).
      if (t % 9 == 0) idx.insert(idx.end(), {idx[idx.size() - 2], idx[idx.size() - 3], pick(rng)});
    }
    if (round % 5 == 4) idx[idx.size() / 2] = 0xFFFFFFF0u;  // a number far past the corners
    EXPECT_EQ(compute_wire_indices(idx), reference(idx)) << round;
  }
}

}  // namespace
}  // namespace orvel::model

namespace orvel::model {
namespace {

TEST(QueryVisibility, HiddenSourceTrianglesAreDroppedAndTheRestRenumbered) {
  std::vector<Vec3> pos;
  std::vector<Vec2> uv;
  for (int i = 0; i < 12; ++i) {
    pos.push_back({float(i), 0, 0});
    uv.push_back({float(i), 1});
  }
  // Triangles 0 and 2 come from source 0 and are kept, with corners 0 to 2 and 6 to 8. Old corner
  // 6 becomes the new 3 and old corner 8 the new 5, as the x values show. triangle_map still names
  // source triangles, so both entries are 0.
  const std::vector<std::uint32_t> map{0, 1, 0, 7};  // 7 has no state: hidden
  const std::vector<TriangleState> states{{1, 1}, {1, 0}};
  const auto v = drop_hidden_triangles(pos, uv, map, states);
  EXPECT_EQ(v.triangle_map, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(v.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(v.positions.size(), 6u);
  EXPECT_EQ(v.positions[3].x, 6.0f);
  EXPECT_EQ(v.uvs[5].x, 8.0f);

  const std::vector<TriangleState> hidden{{1, 0}, {0, 0}};
  const auto none = drop_hidden_triangles(pos, uv, map, hidden);
  EXPECT_TRUE(none.triangle_map.empty() && none.positions.empty() && none.indices.empty());
}

}  // namespace
}  // namespace orvel::model
