/*
 * Checks how tracing patterns pull pointer samples onto guide paths, how dabs are spaced along a
 * bound path, and what the overlay draws before and after binding. A test usually builds a
 * pattern, binds it with one sample marked fresh, then feeds samples that slide along the bound
 * path. The pattern itself carries the path, range, current parameter and last emitted parameter
 * between calls, so the order of calls matters. The overlay tests flatten draw lists into plain
 * records, which lets them compare modes, colours and points directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/state/tool/modules/pattern.h"
#include "core/state/tool/modules/pattern_overlay.h"

namespace orvel {
namespace {

TracingPattern pattern(TracingPatternShape shape, float scale, float aspect, bool stop = false) {
  TracingPattern p;
  p.enabled = true;
  p.shape = shape;
  p.scale = scale;
  p.aspect_ratio = aspect;
  p.stop_at_endpoints = stop;
  return p;
}

// At scale 10 the sample (12, 13) is 2 px from the line x = 10 and 3 px from y = 10, so the
// vertical line wins. Its neighbouring intersections at y = 10 and y = 20 enclose 13 and become
// the range.
TEST(TracingPattern, QuadsBindToTheNearestGridLineBetweenItsIntersections) {
  TracingPattern p = pattern(TracingPatternShape::Quads, 10.0f, 0.5f, true);
  EXPECT_EQ(bind_pattern_sample(p, true, {12, 13}), (model::Vec2f{10, 13}));
  ASSERT_TRUE(p.path);
  EXPECT_EQ(p.path->kind, PatternPath::Kind::Line);
  EXPECT_EQ(p.path->normal, (model::Vec2f{1, 0}));
  EXPECT_EQ(p.path->offset, 10.0f);
  ASSERT_TRUE(p.range);
  EXPECT_EQ(*p.range, (std::pair{10.0f, 20.0f}));
  // Samples that are not fresh keep the bound line, however far away they are, and clamp to its
  // range: y = 40 stops at 20 and y = -5 stops at 10.
  EXPECT_EQ(bind_pattern_sample(p, false, {11, 40}), (model::Vec2f{10, 20}));
  EXPECT_EQ(bind_pattern_sample(p, false, {9, -5}), (model::Vec2f{10, 10}));
  // With false the bound line is used, so only x moves. With true the binding is ignored: (34, 19)
  // is 1 px from y = 20 but 4 px from x = 30.
  EXPECT_EQ(p.constrain_point(false, 30, 15), (model::Vec2f{10, 15}));
  EXPECT_EQ(p.constrain_point(true, 34, 19), (model::Vec2f{34, 20})) << "fresh: the nearest guide of its own";

  // Without stop at endpoints the line is endless; disabling clears the binding.
  TracingPattern open = pattern(TracingPatternShape::Quads, 10.0f, 0.5f, false);
  bind_pattern_sample(open, true, {12, 13});
  EXPECT_EQ(bind_pattern_sample(open, false, {11, 40}), (model::Vec2f{10, 40}));
  open.enabled = false;
  EXPECT_EQ(bind_pattern_sample(open, false, {11, 40}), (model::Vec2f{11, 40}));
  EXPECT_FALSE(open.path || open.current || open.last_emitted);
}

TEST(TracingPattern, PathsProjectTheirOwnPointsBack) {
  struct Case {
    const char* name;
    TracingPattern p;
    model::Vec2f start;
    // The parameter's unit depends on the shape: pixels along a line, periods along a wave,
    // radians round an ellipse.
    float t;
  };
  TracingPattern vertical_wave = pattern(TracingPatternShape::Waves, 20.0f, 0.5f);
  vertical_wave.direction = TracingPatternDirection::Vertical;
  const Case cases[] = {
      {"lines", pattern(TracingPatternShape::Lines, 10, 0.5f), {5, 5}, 7.5f},
      {"waves", pattern(TracingPatternShape::Waves, 20, 0.5f), {5, 5}, 0.3f},
      {"vertical waves", vertical_wave, {5, 5}, -0.8f},
      {"triangles", pattern(TracingPatternShape::Triangles, 20, 0.5f), {31, 17}, 3.0f},
      {"circles", pattern(TracingPatternShape::Circles, 20, 0.3f), {31, 17}, 2.0f},
  };
  for (const Case& c : cases) {
    // Projecting must invert point_at. The circle's 2.0 stays below pi, so a single projection
    // needs no unwrapping to give the same value back.
    const PatternPath path = c.p.path_at(c.start[0], c.start[1]);
    const model::Vec2f q = path.point_at(c.t);
    EXPECT_NEAR(path.project(q[0], q[1]), c.t, 1e-3f) << c.name;
  }
  // The wave's point lies a quarter cell across at a quarter period.
  const PatternPath wave = cases[1].p.path_at(0, 0);
  EXPECT_NEAR(wave.point_at(0.25f)[1], 20.0f / 4.0f, 1e-5f);
  // Scale 0: one-pixel cells.
  const TracingPattern tiny = pattern(TracingPatternShape::Circles, 0.0f, 0.5f);
  EXPECT_EQ(pattern_cell_size(tiny), (model::Vec2f{1, 1}));
  // The point (3.7, 2.2) falls in the cell from 3 to 4 across and 2 to 3 down, hence the centre
  // (3.5, 2.5) and radii of half a cell.
  const PatternPath cell = tiny.path_at(3.7f, 2.2f);
  EXPECT_EQ(cell.centre, (model::Vec2f{3.5f, 2.5f}));
  EXPECT_EQ(cell.radii, (model::Vec2f{0.5f, 0.5f}));
}

// A plain angle drops by 2 pi once per turn, which would send the stroke backwards. Two turns of
// 32 steps must therefore grow at each step and end near 4 pi. The samples circle at 20 px, since
// only their angle round the cell's centre should count.
TEST(TracingPattern, CirclingTwiceUnwrapsTheAngle) {
  TracingPattern p = pattern(TracingPatternShape::Circles, 50.0f, 0.5f);
  const PatternPath cell = p.path_at(60, 60);
  bind_pattern_sample(p, true, {cell.centre[0] + 20, cell.centre[1]});
  float last = *p.current;
  for (int i = 1; i <= 64; ++i) {
    const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 32.0f;
    bind_pattern_sample(p, false, {cell.centre[0] + 20 * std::cos(a), cell.centre[1] + 20 * std::sin(a)});
    EXPECT_GT(*p.current, last) << i;
    last = *p.current;
  }
  EXPECT_NEAR(last, 4.0f * std::numbers::pi_v<float>, 1e-3f);
}

TEST(TracingPattern, DabsOverBackgroundAreDroppedInOrder) {
  // One row of 20 pixels; pixels 6 to 9 show no surface. Triangle 0 spans x in [0, 20].
  model::MeshSurface surface;
  surface.source_mesh.positions = model::SharedArray<model::Vec3f>({{0, 0, 0}, {20, 0, 0}, {0, 1, 0}});
  surface.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2});
  ToolBlitView view = ToolBlitView::fresh(20, 1);
  for (int x = 0; x < 20; ++x) {
    ToolBlitPixel px;
    px.triangle = x >= 6 && x < 10 ? ToolBlitPixel::kNoSurface : 0;
    // The weight of corner 1 is the pixel centre's share of the 20 px width. Pixel 2 gives u =
    // 0.125, which puts the surface point at x = 2.5, the same as the pixel centre.
    const float u = (static_cast<float>(x) + 0.5f) / 20.0f;
    px.barycentric = {1.0f - u, u};  // corner 2 weighs nothing
    view.pixels.push_back(px);
  }
  TracingPattern p = pattern(TracingPatternShape::Lines, 10.0f, 0.5f);
  bind_pattern_sample(p, true, {0.5f, 0.5f});
  bind_pattern_sample(p, false, {16.5f, 0.5f});  // parameters 0 .. 16
  std::vector<float> xs;
  std::vector<bool> anchored;
  // Seven dabs over parameters 0 to 16 come 2 apart, at x = 2.5, 4.5, 6.5 and so on. Dabs 3 and 4
  // land on pixels 6 and 8, which have no surface, and are dropped. They are placed in order
  // because an anchor needs an earlier dab: the first has none, while the one after the gap still
  // has one.
  for (std::size_t i = 1; i <= 7; ++i)
    if (const auto dab = place_pattern_dab(i, 7, p, &view, surface)) {
      xs.push_back(dab->screen[0]);
      anchored.push_back(dab->anchor.has_value());
      EXPECT_NEAR(dab->centre[0], std::floor(dab->screen[0]) + 0.5f, 1e-4f);
    }
  finish_pattern_dabs(p, 7);
  EXPECT_EQ(xs, (std::vector<float>{2.5f, 4.5f, 10.5f, 12.5f, 14.5f}));
  EXPECT_EQ(anchored, (std::vector<bool>{false, true, true, true, true}));
  // The last dab sits at parameter 14, not at the sample's 16.
  EXPECT_FLOAT_EQ(*p.last_emitted, 14.0f);
  EXPECT_FALSE(place_pattern_dab(1, 1, p, nullptr, surface)) << "no view";
}


// What one overlay call adds to the list: each record's mode, colour and points.
struct Shape {
  std::uint32_t mode = 0;
  std::uint32_t color = 0;
  std::vector<model::Vec2f> points;
};

// Draws into a fresh list and copies the result out. All records share one vertex array, so each
// record's points start at its base_vertex.
std::vector<Shape> overlay(const TracingPattern& p, model::Vec2f pointer, bool hover) {
  BorrowCell<ShapeDrawList> cell;
  draw_tracing_pattern_overlay(p, {pointer, &cell, hover});
  const ShapeDrawList& list = *cell.borrow();
  std::vector<Shape> shapes;
  for (const ParamsData& r : list.viewport_params) {
    Shape s{r.draw_mode, r.color, {}};
    for (std::uint32_t i = 0; i < r.vertex_count; ++i) {
      const ViewportPoint& v = list.viewport_vertices[r.base_vertex + i];
      s.points.push_back({v.x, v.y});
    }
    shapes.push_back(std::move(s));
  }
  return shapes;
}

TEST(TracingPatternOverlay, PreviewsAroundThePointerUntilAStrokeBinds) {
  TracingPattern off = pattern(TracingPatternShape::Lines, 10.0f, 0.5f);
  off.enabled = false;
  EXPECT_TRUE(overlay(off, {50, 60}, true).empty());

  // A list borrowed elsewhere is left alone.
  TracingPattern lines = pattern(TracingPatternShape::Lines, 10.0f, 0.5f);
  BorrowCell<ShapeDrawList> cell;
  {
    // The mutable borrow must end with this block, as the check below borrows the same cell again.
    auto held = cell.borrow_mut();
    draw_tracing_pattern_overlay(lines, {{50, 60}, &cell, true});
  }
  EXPECT_TRUE(cell.borrow()->viewport_params.empty());

  auto shapes = overlay(lines, {50, 60}, true);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].mode, draw_mode::kOpenPolyline);
  EXPECT_EQ(shapes[0].color, kPatternHoverColor);
  EXPECT_EQ(shapes[0].points, (std::vector<model::Vec2f>{{-110, 60}, {210, 60}}));

  struct Case {
    TracingPatternShape shape;
    std::size_t records;
    std::uint32_t mode;
    std::size_t points;  // of the first record
  };
  // The quads' 20 points are the ends of ten separate segments, whereas a wave is one polyline of
  // 81 points and each ellipse has a record of its own.
  const Case cases[] = {
      {TracingPatternShape::Waves, 1, draw_mode::kOpenPolyline, 81},
      {TracingPatternShape::Quads, 1, draw_mode::kSegments, 20},
      {TracingPatternShape::Circles, 25, draw_mode::kClosedPolyline, 32},
  };
  for (const Case& c : cases) {
    shapes = overlay(pattern(c.shape, 10.0f, 0.5f), {50, 60}, false);
    ASSERT_EQ(shapes.size(), c.records) << static_cast<int>(c.shape);
    EXPECT_EQ(shapes[0].mode, c.mode);
    EXPECT_EQ(shapes[0].color, kPatternGuideColor);
    EXPECT_EQ(shapes[0].points.size(), c.points);
  }
  // The quads preview: five lines each way, 2.5 cells from the pointer's nearest corner.
  shapes = overlay(pattern(TracingPatternShape::Quads, 10.0f, 0.5f), {52, 58}, false);
  // The corner nearest to (52, 58) is (50, 60), and 2.5 cells are 25 px. The first vertical line
  // is thus x = 30, starting at y = 35, and the last horizontal one is y = 80, ending at x = 75.
  EXPECT_EQ(shapes[0].points[0], (model::Vec2f{30, 35}));
  EXPECT_EQ(shapes[0].points[19], (model::Vec2f{75, 80}));
  // Every triangle guide stays inside the pointer's square.
  shapes = overlay(pattern(TracingPatternShape::Triangles, 10.0f, 0.5f), {50, 60}, false);
  ASSERT_FALSE(shapes.empty());
  for (const Shape& s : shapes)
    for (const auto& q : s.points) {
      EXPECT_LE(std::fabs(q[0] - 50), 160.001f);
      EXPECT_LE(std::fabs(q[1] - 60), 160.001f);
    }
}

TEST(TracingPatternOverlay, ABoundGridLineShowsItsRangeOrItsIntersections) {
  TracingPattern stop = pattern(TracingPatternShape::Quads, 10.0f, 0.5f, true);
  bind_pattern_sample(stop, true, {12, 13});
  auto shapes = overlay(stop, {30, 15}, false);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].color, kPatternGuideColor);
  EXPECT_EQ(shapes[0].points, (std::vector<model::Vec2f>{{10, 10}, {10, 20}}));
  EXPECT_EQ(shapes[1].mode, draw_mode::kPoints);
  EXPECT_EQ(shapes[1].color, kPatternMarkerColor);
  EXPECT_EQ(shapes[1].points, shapes[0].points);
  // Hovering shows the preview instead.
  EXPECT_EQ(overlay(stop, {30, 15}, true)[0].color, kPatternHoverColor);

  // Without the stop: the line across the square and the intersections within 160 px of the
  // cursor (2, 13), sent 64 at a time.
  TracingPattern open = pattern(TracingPatternShape::Quads, 2.0f, 0.5f);
  // The line x = 2 is half a pixel away, while the nearest horizontal lines, y = 12 and y = 14,
  // are a full pixel away, so the vertical line is bound.
  bind_pattern_sample(open, true, {2.5f, 13});
  shapes = overlay(open, {3, 13}, false);
  // One record holds the line and three hold the 160 markers, as 64, 64 and 32.
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].points, (std::vector<model::Vec2f>{{2, -147}, {2, 173}}));
  std::vector<model::Vec2f> markers;
  for (std::size_t i = 1; i < shapes.size(); ++i) {
    EXPECT_EQ(shapes[i].mode, draw_mode::kPoints);
    EXPECT_LE(shapes[i].points.size(), 64u);
    markers.insert(markers.end(), shapes[i].points.begin(), shapes[i].points.end());
  }
  ASSERT_EQ(markers.size(), 160u);  // y = -146 ... 172 in steps of 2
  EXPECT_EQ(markers.front(), (model::Vec2f{2, -146}));
  EXPECT_EQ(markers.back(), (model::Vec2f{2, 172}));

  // An ellipse is drawn whole.
  TracingPattern circles = pattern(TracingPatternShape::Circles, 10.0f, 0.5f);
  // The sample binds the cell from 10 to 20 each way, with centre (15, 15) and radius 5, so the
  // outline starts at (20, 15). The far pointer does not cut it.
  bind_pattern_sample(circles, true, {12, 13});
  shapes = overlay(circles, {40, 40}, false);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].mode, draw_mode::kClosedPolyline);
  EXPECT_EQ(shapes[0].points[0], (model::Vec2f{20, 15}));
}

TEST(TracingPatternOverlay, LineFamiliesCoverTheRectangleInBatches) {
  ShapeDrawList list;
  const float rect[4] = {0, 0, 100, 50};
  draw_viewport_line_family(list, rect, 7u, {0, 1}, 10);
  ASSERT_EQ(list.viewport_params.size(), 1u);
  ASSERT_EQ(list.viewport_vertices.size(), 12u);  // y = 0, 10, ..., 50
  EXPECT_EQ(list.viewport_vertices[2].y, 10.0f);
  EXPECT_EQ(std::fabs(list.viewport_vertices[2].x - list.viewport_vertices[3].x), 100.0f);

  list = ShapeDrawList{};
  // A batch holds 64 lines, or 128 vertices. The remaining 37 lines make the second record's 74.
  draw_viewport_line_family(list, rect, 7u, {1, 0}, 1);  // x = 0 ... 100: 101 lines
  ASSERT_EQ(list.viewport_params.size(), 2u);
  EXPECT_EQ(list.viewport_params[0].vertex_count, 128u);
  EXPECT_EQ(list.viewport_params[1].vertex_count, 74u);

  list = ShapeDrawList{};
  // A zero normal, a zero spacing and a NaN normal give no usable family, so each call must add
  // nothing.
  draw_viewport_line_family(list, rect, 7u, {0, 0}, 1);
  draw_viewport_line_family(list, rect, 7u, {1, 0}, 0);
  draw_viewport_line_family(list, rect, 7u, {NAN, 0}, 1);
  EXPECT_TRUE(list.viewport_params.empty());
}

}  // namespace
}  // namespace orvel
