/*
 * Pins down the arithmetic behind the canvas tools: dropping crowded pointer moves, saving and
 * restoring view canvases, projecting points to panel pixels, and turning a drag into a gradient
 * or filter value. The tests build small panels, points and canvases through the helpers and
 * compare the results with hand-worked numbers, so none depends on another having run. The one
 * object they share, a constant 11 x 11 viewport, is copied before it is altered. NaN, zero sizes
 * and zero-length drags have fixed expected answers too.
 */
#include "core/state/tool/preview_tool.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/state/tool/filter_tool.h"
#include "core/state/tool/gradient_tool.h"

namespace orvel {
namespace {

Duration ms(std::uint64_t n) { return Duration::from_millis(n); }

// A press at (10, 0) and 100 ms is the baseline of each case, and one move follows it. After 5 ms,
// 2 px is too near and 3 px far enough, while a gap of exactly 20 ms passes without any travel. A
// clock running backwards counts as too early, so 50 ms with 1 px is dropped.
TEST(InputThrottle, MovesAreDroppedUnlessLateOrFarEnough) {
  struct Case {
    const char* name;
    Duration later;
    model::Vec2f at;
    bool accepted;
  };
  const Case cases[] = {
      {"5 ms, 2 px", ms(105), {12, 0}, false},
      {"5 ms, 3 px", ms(105), {13, 0}, true},
      {"25 ms, same place", ms(125), {10, 0}, true},
      {"exactly the interval", ms(120), {10, 0}, true},
      {"clock going back", ms(50), {10, 1}, false},
      {"NaN position", ms(101), {NAN, 0}, true},
  };
  for (const Case& c : cases) {
    InputThrottle t;
    ASSERT_TRUE(throttle_accepts(t, 0, {10, 0}, ms(100)));
    EXPECT_EQ(throttle_accepts(t, 1, c.at, c.later), c.accepted) << c.name;
    // A dropped move must not shift the baseline. If it did, a slow drag in 2 px steps would
    // measure each step from the one before and never reach the distance limit.
    if (!c.accepted) {
      EXPECT_EQ(t.last_time, ms(100)) << c.name;
      EXPECT_EQ((*t.last_sample)[0], 10.0f) << c.name;
    }
  }
}

TEST(InputThrottle, EveryOtherPhasePassesAndBecomesTheLastSample) {
  InputThrottle t;
  EXPECT_TRUE(throttle_accepts(t, 1, {0, 0}, ms(7)));  // a first move without a press
  EXPECT_TRUE(throttle_accepts(t, 2, {1, 0}, ms(8)));
  EXPECT_EQ(t.last_time, ms(8));
  EXPECT_EQ((*t.last_sample)[0], 1.0f);
  EXPECT_FALSE(throttle_accepts(t, 1, {2, 0}, ms(9)));  // measured from the phase 2 sample
  EXPECT_TRUE(throttle_accepts(t, 3, {1, 0}, ms(9)));
}

model::CanvasStorage rgba8(std::uint8_t v) {
  model::CanvasStorage::Rgba8 d;
  d.width = 2;
  d.height = 1;
  d.pages.emplace_back(2, model::Rgba8Texel{v, v, v, 255});
  return {d};
}

model::CanvasStorage r32f(float v) {
  model::CanvasStorage::R32F d;
  d.width = 1;
  d.height = 1;
  d.pages.emplace_back(1, v);
  return {d};
}

TEST(ViewCanvasSnapshot, RestoresPaintedOverCanvasesAsIndependentCopies) {
  PanelViewState panel;
  panel.tool_blit_targets.push_back(ToolBlitView::fresh(2, 1));
  // A reference into the panel, so the edits below hit the live view. It stays valid only while
  // tool_blit_targets is not resized.
  auto& canvases = panel.tool_blit_targets[0].canvases;
  canvases = {rgba8(10), r32f(0.25f), rgba8(30)};
  const std::vector<model::CanvasStorage> original = canvases;
  // Starts with an unrelated canvas, so the comparison also proves that a snapshot replaces old
  // contents instead of appending to them.
  std::vector<model::CanvasStorage> snapshot{r32f(9)};
  snapshot_view_canvases(snapshot, panel);
  ASSERT_EQ(snapshot, original);

  // Replaces one canvas, edits one in place and removes one. If the snapshot shared its pages with
  // the view, the 7.0 written in place would turn up in the snapshot too.
  canvases[0] = rgba8(99);
  std::get<model::CanvasStorage::R32F>(canvases[1].value).pages[0][0] = 7.0f;
  canvases.pop_back();
  restore_view_canvases(snapshot, panel);
  EXPECT_EQ(panel.tool_blit_targets[0].canvases, original);

  // The snapshot is not consumed, and what it gives out does not alias it.
  std::get<model::CanvasStorage::Rgba8>(panel.tool_blit_targets[0].canvases[0].value).pages[0][0].r = 1;
  restore_view_canvases(snapshot, panel);
  EXPECT_EQ(panel.tool_blit_targets[0].canvases, original);

  // An empty snapshot stands for a view without canvases, so restoring it clears the list rather
  // than leaving it alone.
  restore_view_canvases({}, panel);
  EXPECT_TRUE(panel.tool_blit_targets[0].canvases.empty());
}

TEST(ViewCanvasSnapshot, APanelWithoutViewsChangesNothing) {
  PanelViewState panel;
  std::vector<model::CanvasStorage> snapshot{r32f(1)};
  // With no view to read from, the snapshot keeps its earlier entry instead of being emptied.
  snapshot_view_canvases(snapshot, panel);
  restore_view_canvases(snapshot, panel);
  EXPECT_EQ(snapshot, std::vector<model::CanvasStorage>{r32f(1)});
  EXPECT_TRUE(panel.tool_blit_targets.empty());
}

TEST(ProjectToPanelPixel, MapsClipSpaceToClampedPixelsAndRefusesWhatCannotProject) {
  const Mat4 id = Mat4::identity();
  // Pixels run from 0 to size - 1, so the middle of 11 x 21 is (5, 10). Clip y points up and pixel
  // y down, which is why y = 1 lands on row 0 below.
  Vec2 p = project_to_panel_pixel(id, {0, 0, 0}, 11, 21);
  EXPECT_FLOAT_EQ(p.x, 5.0f);
  EXPECT_FLOAT_EQ(p.y, 10.0f);
  p = project_to_panel_pixel(id, {-3, 1, 0}, 11, 21);
  EXPECT_FLOAT_EQ(p.x, 0.0f);  // clamped
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  Mat4 flat = id;
  flat.m[15] = 0.0f;  // w = 0
  EXPECT_TRUE(std::isnan(project_to_panel_pixel(flat, {0, 0, 0}, 11, 21).x));
  EXPECT_TRUE(std::isnan(project_to_panel_pixel(id, {0, 0, 0}, 0, 21).x));
  p = project_to_panel_pixel(id, {0.5f, 0.5f, 0}, 1, 1);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 0.0f);
}

TEST(CollectAcceptedTriangles, KeepsQueryTrianglesWhoseSourceIsAccepted) {
  // The index is the query triangle and the value its source triangle. Source 1 stands at
  // positions 2 and 4, and the result holds those positions, not the source numbers.
  const std::uint32_t map[] = {0, 0, 1, 2, 1};
  const auto out = collect_accepted_triangles(map, 5, [](std::uint32_t s) { return s == 1; });
  EXPECT_EQ(out, (std::vector<std::uint32_t>{2, 4}));
}

GradientPoint screen_point(float x, float y) {
  GradientPoint p;
  p.tag = GradientPoint::kOffSurface;
  p.screen = {x, y};
  return p;
}

// normal_present is kept apart from the value, so a point without a normal differs from one whose
// normal is zero.
GradientPoint surface_point(model::Vec3f at, std::optional<model::Vec3f> normal = std::nullopt) {
  GradientPoint p;
  p.tag = GradientPoint::kOnSurface;
  p.position = at;
  p.normal_present = normal.has_value();
  p.normal = normal.value_or(model::Vec3f{});
  return p;
}

// A drag past a panel edge picks nothing: not the pixel at the other end of a neighbouring row.
TEST(PickGradientPoint, OffThePanelIsNoPick) {
  PanelViewState panel;
  ToolBlitView view = ToolBlitView::fresh(4, 4);
  // A default pixel counts as a hit on the single triangle, as the first case shows, so the other
  // cases can fail to pick only because of the panel bounds.
  view.pixels.assign(16, ToolBlitPixel{});
  panel.tool_blit_targets.push_back(std::move(view));
  model::MeshSurface surface;
  surface.source_mesh.positions = model::SharedArray<model::Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  surface.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2});
  // In a row-major 4 x 4 panel, column 4 of row 0 has index 4, which is column 0 of row 1.
  // Likewise -0.5 cast to an integer becomes 0, so the bounds have to be tested before the
  // conversion.
  const struct {
    float x, y;
    bool on;
  } cases[] = {{1.5f, 1.5f, true}, {-0.5f, 1.5f, false}, {4.5f, 0.5f, false}, {0.5f, -0.5f, false}, {0.5f, 4.5f, false}};
  for (const auto& c : cases) {
    GradientTool tool;
    pick_gradient_point(tool, panel, surface, c.x, c.y);
    EXPECT_EQ(tool.start.tag, c.on ? GradientPoint::kOnSurface : GradientPoint::kOffSurface) << c.x << "," << c.y;
    EXPECT_EQ(tool.start.screen, (model::Vec2f{c.x, c.y}));
  }
}

// Identity view-projection over an 11 x 11 panel: world (x, y) in [-1, 1] maps to pixels 0 .. 10.
const GradientViewport kViewport{Mat4::identity(), 11, 11};

// Linear and Radial fall from 1 at the start to 0 at the end. World (-1, -1) is pixel (0, 10), 5
// px from the start of a 10 px drag, so Radial gives 0.5. Angular gives 0.5 along the drag and
// adds a quarter for the quarter turn to that same pixel, hence 0.75.
TEST(GradientValue, ViewportRamps) {
  struct Case {
    GradientShape shape;
    model::Vec3f at;
    float expected;
  };
  // Start at pixel (0, 5) (world (-1, 0)), end at pixel (10, 5) (world (1, 0)).
  const Case cases[] = {
      {GradientShape::Linear, {-1, 0, 0}, 1.0f},   {GradientShape::Linear, {0, 0, 0}, 0.5f},
      {GradientShape::Linear, {1, 0, 0}, 0.0f},    {GradientShape::Linear, {-1, 1, 0}, 1.0f},
      {GradientShape::Radial, {-1, 0, 0}, 1.0f},   {GradientShape::Radial, {-1, -1, 0}, 0.5f},
      {GradientShape::Radial, {1, 1, 0}, 0.0f},    {GradientShape::Angular, {1, 0, 0}, 0.5f},
      {GradientShape::Angular, {-1, -1, 0}, 0.75f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gradient_value(c.shape, GradientSpace::Viewport, c.at, kViewport, screen_point(0, 5),
                               screen_point(10, 5)),
                c.expected, 1e-5f)
        << int(c.shape) << " at " << c.at[0] << "," << c.at[1];
  }
}

// A drag of zero length would divide by zero, so the shape alone decides: 0 for Linear and Radial,
// 1 for the others, including a value outside the enum. Scene space gives the same answers when
// the points are off the surface.
TEST(GradientValue, PressAndReleaseOnOnePixelGiveTheFallback) {
  const GradientPoint p = screen_point(3, 3);
  const struct {
    GradientShape shape;
    GradientSpace space;
    float expected;
  } cases[] = {{GradientShape::Linear, GradientSpace::Viewport, 0},
               {GradientShape::Radial, GradientSpace::Viewport, 0},
               {GradientShape::Angular, GradientSpace::Viewport, 1},
               {GradientShape::Linear, GradientSpace::Scene, 0},  // off the surface
               {GradientShape::Angular, GradientSpace::Scene, 1},
               {static_cast<GradientShape>(7), GradientSpace::Viewport, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(gradient_value(c.shape, c.space, {0.2f, 0.1f, 0}, kViewport, p, p), c.expected) << int(c.shape);
}

// The drag is 2 units long and the start normal is deliberately not of unit length. Linear at (1,
// 5, 0) counts only the 1 unit along the drag, 1 / 2 = 0.5. Angular at (-1, 0, 3) ignores the
// height along the normal and points straight back, half a turn from 0.5, which gives 1.
TEST(GradientValue, SceneRampsAndAngularAroundTheStartNormal) {
  const GradientPoint s = surface_point({0, 0, 0}, model::Vec3f{0, 0, 2});
  const GradientPoint e = surface_point({2, 0, 0});
  EXPECT_NEAR(gradient_value(GradientShape::Linear, GradientSpace::Scene, {1, 5, 0}, {}, s, e), 0.5f, 1e-6f);
  EXPECT_NEAR(gradient_value(GradientShape::Radial, GradientSpace::Scene, {0, 1, 0}, {}, s, e), 0.5f, 1e-6f);
  EXPECT_NEAR(gradient_value(GradientShape::Angular, GradientSpace::Scene, {-1, 0, 3}, {}, s, e), 1.0f, 1e-6f);
  EXPECT_NEAR(gradient_value(GradientShape::Angular, GradientSpace::Scene, {0, 1, 0}, {}, s, e), 0.75f, 1e-6f);
  // The normal along the drag leaves no direction to measure angles from.
  const GradientPoint along = surface_point({0, 0, 0}, model::Vec3f{1, 0, 0});
  for (const model::Vec3f at : {model::Vec3f{0, 1, 0}, model::Vec3f{3, -2, 1}})
    EXPECT_EQ(gradient_value(GradientShape::Angular, GradientSpace::Scene, at, {}, along, e), 0.5f);
  EXPECT_EQ(gradient_value(GradientShape::Angular, GradientSpace::Scene, {0, 1, 0}, {}, surface_point({0, 0, 0}), e),
            0.5f);
}

TEST(GradientValue, APointThatCannotProjectIsNotANumber) {
  GradientViewport vp = kViewport;
  vp.view_projection.m[15] = 0.0f;
  EXPECT_TRUE(std::isnan(gradient_value(GradientShape::Linear, GradientSpace::Viewport, {0, 0, 0}, vp,
                                        screen_point(0, 0), screen_point(5, 0))));
}

TEST(FactorPattern, BandsLoopPingPongAndHardness) {
  // One Loop band differs from no repetition only at the start point (factor 1).
  for (const float g : {0.0f, 0.25f, 0.5f, 0.999f})
    EXPECT_EQ(apply_factor_pattern(g, 1, 0.0f, RepeatPattern::Loop), g);
  EXPECT_EQ(apply_factor_pattern(1.0f, 1, 0.0f, RepeatPattern::Loop), 0.0f);
  // A count of 0 turns repetition off, so the start point keeps its 1 instead of wrapping to 0.
  EXPECT_EQ(apply_factor_pattern(1.0f, 0, 0.0f, RepeatPattern::Loop), 1.0f);
  // PingPong: band two runs backwards, so the bands meet at 1 without a jump.
  EXPECT_NEAR(apply_factor_pattern(0.49f, 2, 0.0f, RepeatPattern::PingPong), 0.98f, 1e-5f);
  // 0.51 * 2 = 1.02 lies in the second band: PingPong mirrors it to 2 - 1.02 = 0.98, while Loop
  // keeps the fraction 0.02.
  EXPECT_NEAR(apply_factor_pattern(0.51f, 2, 0.0f, RepeatPattern::PingPong), 0.98f, 1e-5f);
  EXPECT_NEAR(apply_factor_pattern(0.51f, 2, 0.0f, RepeatPattern::Loop), 0.02f, 1e-5f);
  // Hardness 1 (and above, clamped) is a step at 0.5.
  for (const float h : {1.0f, 3.0f}) {
    EXPECT_EQ(apply_factor_pattern(0.49f, 1, h, RepeatPattern::Loop), 0.0f);
    EXPECT_EQ(apply_factor_pattern(0.5f, 1, h, RepeatPattern::Loop), 1.0f);
  }
  // Hardness 0.5 triples the distance from the middle: 0.1 above 0.5 becomes 0.3 above it.
  EXPECT_NEAR(apply_factor_pattern(0.6f, 1, 0.5f, RepeatPattern::Loop), 0.8f, 1e-6f);
}

// The amount is the travel divided by a quarter of the width, limited to -1 .. 1: (150 - 100) /
// 100 = 0.5. Without a press position it is 0, and a zero width gives 0 / 0, whose NaN must
// survive the limiting.
TEST(FilterAmount, AQuarterOfThePanelIsAFullStep) {
  EXPECT_EQ(filter_amount(100.0f, 150.0f, 400.0f), 0.5f);
  EXPECT_EQ(filter_amount(100.0f, 200.0f, 400.0f), 1.0f);
  EXPECT_EQ(filter_amount(100.0f, 500.0f, 400.0f), 1.0f);
  EXPECT_EQ(filter_amount(200.0f, 100.0f, 400.0f), -1.0f);
  EXPECT_EQ(filter_amount(std::nullopt, 100.0f, 400.0f), 0.0f);
  EXPECT_TRUE(std::isnan(filter_amount(0.0f, 0.0f, 0.0f)));
}

void expect_color(const model::Color& got, const model::Color& want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 1e-5f) << what;
  EXPECT_NEAR(got.g, want.g, 1e-5f) << what;
  EXPECT_NEAR(got.b, want.b, 1e-5f) << what;
  EXPECT_NEAR(got.a, want.a, 1e-5f) << what;
}

TEST(FilterColor, ShiftsOneProperty) {
  struct Case {
    const char* name;
    FilterMode mode;
    model::Color in;
    float d;
    model::Color want;
  };
  // Colors are premultiplied by alpha, so a channel is capped at the alpha: red under half alpha
  // stops at 0.5. Desaturating (0.5, 0.25, 0.25) at alpha 0.5 works on the straight color (1, 0.5,
  // 0.5), makes it white and multiplies back to 0.5. Hue wraps, so a full turn changes nothing,
  // and a mode past Value acts as Value.
  const Case cases[] = {
      {"red on opaque", FilterMode::Red, {0.3f, 0.2f, 0.1f, 1}, 0.5f, {0.8f, 0.2f, 0.1f, 1}},
      {"red saturates", FilterMode::Red, {0.7f, 0.2f, 0.1f, 1}, 0.5f, {1.0f, 0.2f, 0.1f, 1}},
      {"red under half alpha", FilterMode::Red, {0.4f, 0.1f, 0.1f, 0.5f}, 1.0f, {0.5f, 0.1f, 0.1f, 0.5f}},
      {"blue down", FilterMode::Blue, {0.3f, 0.2f, 0.1f, 1}, -0.5f, {0.3f, 0.2f, 0, 1}},
      {"hue full turn", FilterMode::Hue, {1, 0, 0, 1}, 1.0f, {1, 0, 0, 1}},
      {"red to cyan", FilterMode::Hue, {1, 0, 0, 1}, 0.5f, {0, 1, 1, 1}},
      {"desaturate", FilterMode::Saturation, {0.5f, 0.25f, 0.25f, 0.5f}, -1.0f, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"value over alpha 1", FilterMode::Value, {2, 1, 0, 2}, 0.0f, {1, 0.5f, 0, 1}},
      {"hue on transparent", FilterMode::Hue, {0.2f, 0.1f, 0, 0}, 0.5f, {0, 0, 0, 0}},
      {"value on transparent", FilterMode::Value, {0.2f, 0.1f, 0, 0}, 0.5f, {0, 0, 0, 0}},
      {"mode past Value", static_cast<FilterMode>(9), {0.5f, 0.5f, 0.5f, 1}, 0.25f, {0.75f, 0.75f, 0.75f, 1}},
  };
  for (const Case& c : cases) expect_color(filter_color(c.mode, c.in, c.d, 1.0f), c.want, c.name);
}

TEST(FilterColor, LeavesTexelsWithoutAUsableAlphaOrAmountAlone) {
  // NaN is unequal to itself, so this result has to be checked field by field instead of with a
  // color comparison.
  const model::Color nan_alpha{0.1f, 0.2f, 0.3f, NAN};
  for (FilterMode mode : {FilterMode::Red, FilterMode::Hue}) {
    const model::Color got = filter_color(mode, nan_alpha, 0.5f, 1.0f);
    EXPECT_EQ(got.r, 0.1f);
    EXPECT_TRUE(std::isnan(got.a));
    EXPECT_EQ(filter_color(mode, {0.1f, 0.2f, 0.3f, 1}, NAN, 1.0f), (model::Color{0.1f, 0.2f, 0.3f, 1}));
  }
  EXPECT_EQ(filter_color(FilterMode::Red, {0.1f, 0.2f, 0.3f, -1}, 0.5f, 1.0f), (model::Color{0.1f, 0.2f, 0.3f, -1}));
}

}  // namespace
}  // namespace orvel
