/*
 * Checks the viewport shapes as plain float geometry, with no device: how many points an outline
 * has, where they lie, which positions count as inside, and what reaches the draw list. Shapes
 * other than the lasso are built from a kind, a start and an end, and the outline is derived from
 * those on request. The lasso instead collects points through start_viewport_shape and the
 * extend_viewport_shape calls that follow it. An empty outline is how a shape says it has nothing
 * to show, and drawing then adds nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/state/tool/viewport_shape.h"

namespace orvel {
namespace {

using model::Vec2f;

// Sets the kind and the two points and leaves the rest at its defaults, so a test that depends on
// the point count or the inner radius has to set it afterwards.
ViewportShape shape_of(ViewportShapeKind kind, Vec2f start, Vec2f end) {
  ViewportShape s;
  s.shape.value = kind;
  s.start = start;
  s.end = end;
  return s;
}

float distance(Vec2f a, Vec2f b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

TEST(ViewportShapeOutline, PointCountsByKind) {
  struct Case {
    const char* name;
    ViewportShapeKind kind;
    Vec2f end;
    std::int32_t points;
    std::size_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The circle's limit is inclusive: a drag of (0.5, 0.5) has radius 0.71 and gives nothing, while
  // exactly 1 gives the fixed 32 points, whatever point_count says. A star has two points per tip,
  // so 5 gives 10. A rectangle keeps its 4 corners even when start and end coincide.
  const Case cases[] = {
      {"circle under a pixel", ViewportShapeKind::Circle, {10.5f, 10.5f}, 5, 0},
      {"circle of one pixel", ViewportShapeKind::Circle, {11, 10}, 5, 32},
      {"circle of NaN radius", ViewportShapeKind::Circle, {nan, 10}, 5, 0},
      {"star 5", ViewportShapeKind::Star, {20, 10}, 5, 10},
      {"star without tips", ViewportShapeKind::Star, {20, 10}, 0, 0},
      {"polygon 6", ViewportShapeKind::Polygon, {20, 10}, 6, 6},
      {"polygon without corners", ViewportShapeKind::Polygon, {20, 10}, 0, 0},
      {"unknown kind acts as polygon", static_cast<ViewportShapeKind>(9), {20, 10}, 4, 4},
      {"rectangle", ViewportShapeKind::Rectangle, {10, 10}, 0, 4},
  };
  for (const Case& c : cases) {
    ViewportShape s = shape_of(c.kind, {10, 10}, c.end);
    s.point_count.value = c.points;
    EXPECT_EQ(s.outline().size(), c.expected) << c.name;
  }
  // Without both points only the lasso has a shape.
  ViewportShape open = shape_of(ViewportShapeKind::Rectangle, {0, 0}, {5, 5});
  open.end.reset();
  EXPECT_TRUE(open.outline().empty());
}

TEST(ViewportShapeOutline, CircleIsCentredOnTheStartWhateverTheDrag) {
  const std::vector<Vec2f> circle = shape_of(ViewportShapeKind::Circle, {10, 10}, {10, 9}).outline();
  ASSERT_EQ(circle.size(), 32u);
  // The drag points along negative y, yet point 0 lies on the positive x side: the drag sets the
  // radius and not the starting angle. With 32 points, 8 steps make 90 degrees.
  EXPECT_NEAR(circle[0][0], 11.0f, 1e-6f);
  EXPECT_NEAR(circle[0][1], 10.0f, 1e-6f);
  for (const Vec2f& p : circle) EXPECT_NEAR(distance(p, {10, 10}), 1.0f, 1e-5f);
  EXPECT_NEAR(circle[8][1], 11.0f, 1e-5f);  // a quarter turn on
}

TEST(ViewportShapeOutline, StarAlternatesRadiiFromTheDragDirection) {
  ViewportShape star = shape_of(ViewportShapeKind::Star, {0, 0}, {0, 4});
  star.point_count.value = 5;
  // The inner radius is a fraction of the outer one: the drag of length 4 gives tips at 4 and,
  // with 0.5, notches at 2. Even indices are tips, and index 0 is the end of the drag itself.
  star.star_inner_radius.value = 0.5f;
  const std::vector<Vec2f> points = star.outline();
  ASSERT_EQ(points.size(), 10u);
  EXPECT_NEAR(points[0][0], 0.0f, 1e-5f);
  EXPECT_NEAR(points[0][1], 4.0f, 1e-5f);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(distance(points[i], {0, 0}), i % 2 == 0 ? 4.0f : 2.0f, 1e-5f) << i;
  }
}

TEST(ViewportShapeOutline, RectangleCornersDoNotDependOnTheDragDirection) {
  // The order is fixed from the corner of smallest x and y, moving along x first. Exact comparison
  // works because corners are copied coordinates, not computed ones.
  const std::vector<Vec2f> expected{{2, 3}, {8, 3}, {8, 9}, {2, 9}};
  EXPECT_EQ(shape_of(ViewportShapeKind::Rectangle, {2, 3}, {8, 9}).outline(), expected);
  EXPECT_EQ(shape_of(ViewportShapeKind::Rectangle, {8, 9}, {2, 3}).outline(), expected);
  EXPECT_EQ(shape_of(ViewportShapeKind::Rectangle, {8, 3}, {2, 9}).outline(), expected);
  // A NaN coordinate loses to the other point's.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Vec2f> r = shape_of(ViewportShapeKind::Rectangle, {nan, 3}, {8, 9}).outline();
  EXPECT_EQ(r[0], (Vec2f{8, 3}));
}

TEST(ViewportShapeOutline, LassoNeedsThreePointsSpacedAlongTheDrag) {
  ViewportShape lasso;
  start_viewport_shape(lasso, {0, 0});
  extend_viewport_shape(lasso, {5, 0});  // within 6 px: dropped
  extend_viewport_shape(lasso, {6, 0});  // exactly 6: dropped
  EXPECT_TRUE(lasso.outline().empty());
  // Spacing is measured from the last kept point, not the last position passed in: this one is 0.5
  // from the dropped (6, 0) but 6.5 from the kept (0, 0), so it stays.
  extend_viewport_shape(lasso, {6.5f, 0});
  EXPECT_EQ(lasso.lasso_points.size(), 2u);
  EXPECT_TRUE(lasso.outline().empty());  // two points: no shape
  extend_viewport_shape(lasso, {6.5f, 10});
  EXPECT_EQ(lasso.outline().size(), 3u);

  // Starting again drops the old points; other kinds start with start = end.
  start_viewport_shape(lasso, {1, 1});
  EXPECT_EQ(lasso.lasso_points, (std::vector<Vec2f>{{1, 1}}));
  ViewportShape rect = shape_of(ViewportShapeKind::Rectangle, {0, 0}, {9, 9});
  rect.lasso_points = {{1, 1}};
  start_viewport_shape(rect, {4, 4});
  EXPECT_TRUE(rect.lasso_points.empty());
  EXPECT_EQ(rect.start, (Vec2f{4, 4}));
  EXPECT_EQ(rect.end, (Vec2f{4, 4}));
  // The 6 px spacing is a rule of the lasso; a rectangle's end follows even a move of half a
  // pixel.
  extend_viewport_shape(rect, {4.5f, 4});
  EXPECT_EQ(rect.end, (Vec2f{4.5f, 4}));
}

TEST(PointInOutline, EvenOddRule) {
  // A square with a notch cut from its right edge to x = 4.
  const std::vector<Vec2f> notched{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 6}, {10, 6}, {10, 10}, {0, 10}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y;
    bool inside;
  };
  // At y = 5 the notch leaves edges at x = 0 and x = 4: x = 2 lies between them and is inside, x =
  // 8 is past both and outside. NaN in either coordinate counts as outside.
  const Case cases[] = {{2, 5, true}, {8, 5, false}, {8, 2, true}, {-1, 5, false}, {11, 5, false},
                        {5, -1, false}, {nan, 5, false}, {5, nan, false},
                        // On a horizontal edge a point belongs to the side of larger y.
                        {5, 0, true}, {5, 10, false}, {8, 4, false}, {8, 6, true}};
  for (const Case& c : cases) EXPECT_EQ(point_in_outline(notched, c.x, c.y), c.inside) << c.x << ", " << c.y;

  // A self-crossing outline (a bow tie) and a star: even-odd, not winding.
  ViewportShape star = shape_of(ViewportShapeKind::Star, {0, 0}, {10, 0});
  star.point_count.value = 5;
  const std::vector<Vec2f> outline = star.outline();
  EXPECT_TRUE(point_in_outline(outline, 0, 0));
  EXPECT_TRUE(point_in_outline(outline, 8, 0));   // inside the first tip
  // The distance from the centre is about 9.49, less than the tip radius of 10, so a test by
  // radius alone would wrongly accept this point.
  EXPECT_FALSE(point_in_outline(outline, 9, 3));  // between two tips
  const std::vector<Vec2f> two{{0, 0}, {10, 10}};
  EXPECT_FALSE(point_in_outline(two, 5, 5));
}

TEST(ViewportShapeOutline, DrawnAsOneClosedWhitePolylineOnlyWithThreePoints) {
  ShapeDrawList shapes;
  ViewportShape lasso;
  lasso.shape.value = ViewportShapeKind::Lasso;
  lasso.lasso_points = {{0, 0}, {10, 0}};
  EXPECT_FALSE(draw_viewport_shape_outline(lasso, shapes));
  EXPECT_TRUE(shapes.viewport_params.empty());

  const ViewportShape rect = shape_of(ViewportShapeKind::Rectangle, {8, 6}, {2, 1});
  ASSERT_TRUE(draw_viewport_shape_outline(rect, shapes));
  ASSERT_EQ(shapes.viewport_params.size(), 1u);
  const ParamsData& p = shapes.viewport_params[0];
  EXPECT_EQ(p.color, 0xFFFFFFFFu);
  EXPECT_EQ(p.draw_mode, draw_mode::kClosedPolyline);
  // Four vertices, not five: the closing edge comes from the draw mode, so the first corner is not
  // repeated. The reversed drag is sorted first, which puts (2, 1) at index 0 and (8, 6) at index
  // 2.
  EXPECT_EQ(p.vertex_count, 4u);
  EXPECT_EQ(p.pixel_snap_enabled, 1u);
  ASSERT_EQ(shapes.viewport_vertices.size(), 4u);
  EXPECT_EQ(shapes.viewport_vertices[0].x, 2.0f);
  EXPECT_EQ(shapes.viewport_vertices[2].y, 6.0f);
}

}  // namespace
}  // namespace orvel
