#include "core/state/tool/topology_pick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tool_blit_test_support.h"

namespace orvel {
namespace {

using model::ViewportSceneContent;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A one-pixel view whose pixel names `triangle` with `uv`.
PanelViewState one_pixel_panel(std::uint32_t triangle, std::array<float, 2> uv = {}) {
  PanelViewState panel;
  ToolBlitView view = ToolBlitView::fresh(1, 1);
  ToolBlitPixel pixel;
  pixel.triangle = triangle;
  pixel.uv = uv;
  view.pixels.push_back(pixel);
  panel.tool_blit_targets.push_back(view);
  return panel;
}

std::optional<std::uint32_t> pick_uv(const model::MeshSurface& surface, float u, float v) {
  return pick_surface_triangle(one_pixel_panel(0, {u, v}), ViewportSceneContent::Uv2d, nullptr, surface, 0.5f,
                               0.5f, 0);
}

// The unit square split along its diagonal: triangle 0 below it (v < u), triangle 1 above.
TEST(TopologyPick, UvPointsOnAndNearEdgesPickTheBestTriangle) {
  const model::MeshSurface plane = testing::tool_blit_plane();
  struct Case {
    float u, v;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {0.7f, 0.3f, 0u},             // inside triangle 0
      {0.3f, 0.7f, 1u},             // inside triangle 1
      {0.5f, 0.5f, 0u},             // on the shared edge: a tie goes to the first
      {1.0f, 0.5f, 0u},             // on an outer edge
      {1.0f + 5e-6f, 0.5f, 0u},     // just outside, within the slack
      {1.0f + 5e-5f, 0.5f, {}},     // beyond the slack
      {-0.2f, 1.2f, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_uv(plane, c.u, c.v), c.want) << c.u << ", " << c.v;
}

TEST(TopologyPick, OverlappingUvTrianglesGoToTheLargerBarycentricMinimum) {
  model::MeshSurface s;
  s.source_mesh.positions = model::SharedArray<model::Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  s.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 0, 1, 2});
  // A large triangle and a small one inside it.
  s.source_mesh.uvs = model::SharedArray<model::Vec2f>(
      {{0, 0}, {1, 0}, {0, 1}, {0.1f, 0.1f}, {0.5f, 0.1f}, {0.1f, 0.5f}});
  s.source_triangle_states = {{1, 1}, {1, 1}};
  EXPECT_EQ(pick_uv(s, 0.2f, 0.2f), 1u);    // minimum 0.25 in the small one, 0.2 in the large
  EXPECT_EQ(pick_uv(s, 0.12f, 0.12f), 0u);  // 0.05 against 0.12
  s.source_triangle_states[1].visible = 0;
  EXPECT_EQ(pick_uv(s, 0.2f, 0.2f), 0u);
}

TEST(TopologyPick, HiddenTrianglesAreNeverPicked) {
  model::MeshSurface plane = testing::tool_blit_plane();
  plane.source_triangle_states[0].visible = 0;
  EXPECT_EQ(pick_uv(plane, 0.7f, 0.3f), std::nullopt);
  // Hidden triangle 0 no longer wins the shared edge.
  EXPECT_EQ(pick_uv(plane, 0.5f, 0.5f), 1u);
  EXPECT_EQ(pick_surface_triangle(one_pixel_panel(0), ViewportSceneContent::Scene3d, nullptr, plane, 0, 0, 0),
            std::nullopt);
  EXPECT_EQ(pick_surface_triangle(one_pixel_panel(1), ViewportSceneContent::Scene3d, nullptr, plane, 0, 0, 0), 1u);
}

TEST(TopologyPick, Scene3dReadsOnlyCheckedPixelsInsideTheView) {
  const model::MeshSurface plane = testing::tool_blit_plane();
  PanelViewState panel = one_pixel_panel(1);
  panel.tool_blit_targets.push_back(panel.tool_blit_targets[0]);  // a second mirror view
  struct Case {
    float x, y;
    std::size_t mirror;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0, 1u},  {-0.0f, 0.99f, 1, 1u}, {0.0f, 0.0f, 2, {}}, {1.0f, 0.0f, 0, {}},
      {0.0f, -0.5f, 0, {}}, {kNaN, 0.0f, 0, {}},   {0.0f, INFINITY, 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pick_surface_triangle(panel, ViewportSceneContent::Scene3d, nullptr, plane, c.x, c.y, c.mirror), c.want)
        << c.x << ", " << c.y << " view " << c.mirror;
  for (std::uint32_t stale : {2u, ToolBlitPixel::kNoSurface})
    EXPECT_EQ(pick_surface_triangle(one_pixel_panel(stale), ViewportSceneContent::Scene3d, nullptr, plane, 0, 0, 0),
              std::nullopt);
  EXPECT_EQ(pick_surface_triangle(panel, ViewportSceneContent::ReferenceBoard, nullptr, plane, 0, 0, 0),
            std::nullopt);
}

// Without a triangle under the pixel, the UV view inverts its camera. With identity matrices a
// 101-pixel view spans u = -0.5 .. 1.5 and v = 1.5 .. -0.5 (divided by the aspect) top to bottom.
TEST(TopologyPick, UvViewUnprojectsPixelsWithoutSurface) {
  const model::MeshSurface plane = testing::tool_blit_plane();
  PanelViewState panel;
  panel.tool_blit_targets.push_back(ToolBlitView::fresh(101, 101));
  model::TextureSet tall;
  tall.reference_resolution = {100, 200};
  model::TextureSet square = tall;
  square.uv_aspect_ratio = model::TextureSetUvAspectRatio::Square;
  auto pick = [&](const model::TextureSet* set, float x, float y) {
    return pick_surface_triangle(panel, ViewportSceneContent::Uv2d, set, plane, x, y, 0);
  };
  EXPECT_EQ(pick(nullptr, 60, 60), 0u);   // (0.7, 0.3)
  EXPECT_EQ(pick(&square, 60, 20), std::nullopt);  // (0.7, 1.1)
  EXPECT_EQ(pick(&tall, 60, 20), 1u);     // (0.7, 0.8)
  tall.reference_resolution = {0, 200};  // no aspect to divide by: square
  EXPECT_EQ(pick(&tall, 60, 20), std::nullopt);
  panel.tool_blit_targets[0].projection.m = {};  // a camera that cannot be inverted
  EXPECT_EQ(pick(nullptr, 60, 60), std::nullopt);
}

TEST(TopologyPick, ElementsGrowFromTheTopologyList) {
  const TriangleIsland topology[] = {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 0}};
  struct Case {
    std::uint8_t element;
    std::uint32_t t;
    std::vector<std::uint32_t> want;
  };
  const Case cases[] = {
      {0, 2, {2}},          {1, 0, {0, 1, 4}}, {1, 3, {2, 3}},
      {2, 0, {0, 1, 2, 4}}, {7, 3, {3}},       {1, 9, {9}},  // any other value is the component
  };
  for (const Case& c : cases)
    EXPECT_EQ(collect_topology_element(static_cast<MeshTopologyElement>(c.element), topology, c.t).members(), c.want)
        << int{c.element} << " at " << c.t;
}

TEST(TopologyPick, SetsMergeAndClearKeepingRoom) {
  TriangleSet into(4);
  into.insert(1);
  into.insert(3);
  TriangleSet from;
  from.insert(70);
  from.insert(3);
  merge_triangle_sets(into, std::move(from));
  EXPECT_EQ(into.members(), (std::vector<std::uint32_t>{1, 3, 70}));
  EXPECT_EQ(into.size(), 3u);
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(from.length(), 0u);
  EXPECT_FALSE(into.insert(70));
  const std::size_t room = into.length();
  into.clear();
  EXPECT_TRUE(into.empty());
  EXPECT_FALSE(into.contains(70));
  EXPECT_EQ(into.length(), room);
}

TEST(TopologyPick, ExpandedTrianglesFollowTheirSources) {
  model::ExpandedGeometry e;
  e.triangle_map = {0, 1, 1, 2, 0};
  e.query_indices = model::SharedArray<std::uint32_t>(std::vector<std::uint32_t>(15, 0));
  TriangleSet set;
  set.insert(1);
  set.insert(9);  // past the source triangles: ignored
  EXPECT_EQ(expanded_triangles_of_sources(e, 3, set), (std::vector<std::uint32_t>{1, 2}));
  set.insert(0);
  EXPECT_EQ(expanded_triangles_of_sources(e, 3, set), (std::vector<std::uint32_t>{0, 1, 2, 4}));
  EXPECT_DEATH(expanded_triangles_of_sources(e, 2, set), "source triangle");
}

}  // namespace
}  // namespace orvel
