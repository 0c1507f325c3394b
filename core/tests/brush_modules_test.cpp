/*
 * Checks three parts of a brush stroke separately: smoothing of pointer samples, the choice of
 * mesh triangles a stroke may touch, and the pick-up of canvas colour into a dab. Small helpers
 * build samples, a mesh, views and canvases by hand, so that expected numbers can be worked out on
 * paper. The stabilizer keeps its ring, index and rope point between calls, so the order of
 * samples matters in its tests. The other tests rest on views in which each pixel names the
 * triangle it shows, or none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/model/canvas_storage.h"
#include "core/model/surface.h"
#include "core/state/tool/modules/stabilizer.h"
#include "core/state/tool/modules/wet_paint.h"
#include "core/state/viewport/tool_blit_view.h"
#include "mathlib/screen.h"
#include "tpaint-accel/islands.h"

namespace orvel {
namespace {

// Tilt and pen kind get fixed values so that tests can see whether the stabilizer carries the
// fields it does not smooth.
ToolSample pointer(float x, float y, float pressure, PointerPhase phase) {
  ToolSample s;
  s.x = x;
  s.y = y;
  s.pressure = pressure;
  s.phase = phase;
  s.tilt_x = 12.0f;
  s.kind = PointerKind::Pen;
  return s;
}

PointerStabilizer stabilizer(std::uint32_t samples, float rope) {
  PointerStabilizer s;
  s.enabled = true;
  s.average_samples = samples;
  s.rope_length = rope;
  return s;
}

TEST(Stabilizer, FewSamplesAndNoRopePassThrough) {
  for (std::uint32_t n : {0u, 1u}) {
    PointerStabilizer s = stabilizer(n, 0.0f);
    for (const ToolSample& in : {pointer(3, 4, 0.3f, PointerPhase::Down), pointer(9, -2, 0.8f, PointerPhase::Drag)})
      EXPECT_EQ(stabilize_stroke_sample(s, in), in) << n;
  }
}

// The ring behaves as if its other slots began with the pen-down position at zero pressure. With
// four slots the mean pressure is 1/4 on the first sample, 2/4 on the second and 1 from the fourth
// on, while the position is (10, 20) from the start.
TEST(Stabilizer, AveragingTapersPressureInAtThePenDownPoint) {
  PointerStabilizer s = stabilizer(4, 0.0f);
  const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
  for (int i = 0; i < 5; ++i) {
    const ToolSample in = pointer(10, 20, 1.0f, i == 0 ? PointerPhase::Down : PointerPhase::Drag);
    const ToolSample out = stabilize_stroke_sample(s, in);
    EXPECT_FLOAT_EQ(out.pressure, expected[i]) << i;
    EXPECT_EQ(out.x, 10.0f);
    EXPECT_EQ(out.y, 20.0f);
    EXPECT_EQ(out.tilt_x, 12.0f);  // other fields pass through
    EXPECT_EQ(out.kind, PointerKind::Pen);
  }
  // A second stroke tapers in again from its own pen-down point.
  const ToolSample again = stabilize_stroke_sample(s, pointer(50, 60, 1.0f, PointerPhase::Down));
  EXPECT_FLOAT_EQ(again.pressure, 0.25f);
  EXPECT_EQ(again.x, 50.0f);
}

// After five samples the eight slots begin 0, 1, 2, 3, 4 and the next write would go to slot 5.
// Cutting the ring to three keeps 0, 1, 2; since 5 is now out of range, the write goes to slot 0,
// giving (30 + 1 + 2) / 3 = 11.
TEST(Stabilizer, LoweringTheSampleCountTruncatesTheRing) {
  PointerStabilizer s = stabilizer(8, 0.0f);
  stabilize_stroke_sample(s, pointer(0, 0, 1, PointerPhase::Down));
  for (int i = 1; i < 5; ++i) stabilize_stroke_sample(s, pointer(float(i), 0, 1, PointerPhase::Drag));
  ASSERT_EQ(s.ring_index, 5u);
  s.average_samples = 3;
  const ToolSample out = stabilize_stroke_sample(s, pointer(30, 0, 1, PointerPhase::Drag));
  ASSERT_EQ(s.ring.size(), 3u);
  EXPECT_EQ(s.ring[0].position[0], 30.0f);  // written at 0
  EXPECT_EQ(s.ring[1].position[0], 1.0f);   // the first entries kept
  EXPECT_EQ(s.ring[2].position[0], 2.0f);
  EXPECT_EQ(s.ring_index, 1u);
  EXPECT_FLOAT_EQ(out.x, 11.0f);
}

// The output stays put while the pointer is within 10 units of it, and is otherwise pulled along
// 10 behind. 104 is 4 away, so x stays 100; 125 is 25 away, so x becomes 125 - 10 = 115.
TEST(Stabilizer, RopeHoldsWithinItsLengthAndTrailsBeyond) {
  PointerStabilizer s = stabilizer(0, 10.0f);
  const ToolSample first = stabilize_stroke_sample(s, pointer(100, 100, 1, PointerPhase::Down));
  EXPECT_EQ(first.x, 100.0f);  // the pen-down point exactly
  EXPECT_EQ(first.y, 100.0f);
  const ToolSample near = stabilize_stroke_sample(s, pointer(104, 100, 1, PointerPhase::Drag));
  EXPECT_EQ(near.x, 100.0f);
  const ToolSample far = stabilize_stroke_sample(s, pointer(125, 100, 1, PointerPhase::Drag));
  EXPECT_FLOAT_EQ(far.x, 115.0f);
  EXPECT_EQ(far.y, 100.0f);
  EXPECT_EQ(s.target, (model::Vec2f{125.0f, 100.0f}));
}

// Stroke state must go with the first sample fed while disabled, or old entries would be averaged
// into a later stroke.
TEST(Stabilizer, DisablingEmptiesTheRingAndReEnablingStartsAfresh) {
  PointerStabilizer s = stabilizer(4, 10.0f);
  stabilize_stroke_sample(s, pointer(5, 5, 1, PointerPhase::Down));
  stabilize_stroke_sample(s, pointer(50, 5, 1, PointerPhase::Drag));
  s.enabled = false;
  const ToolSample in = pointer(70, 7, 0.5f, PointerPhase::Drag);
  EXPECT_EQ(stabilize_stroke_sample(s, in), in);
  EXPECT_TRUE(s.ring.empty());
  // The memory is released too; clear() alone would leave the capacity.
  EXPECT_EQ(s.ring.capacity(), 0u);
  EXPECT_EQ(s.ring_index, 0u);
  EXPECT_EQ(s.rope_point, (model::Vec2f{0, 0}));
  s.enabled = true;
  // A Drag, not a Down: a stabilizer with an empty ring must fill its four slots without waiting
  // for a pen-down.
  stabilize_stroke_sample(s, pointer(1, 1, 1, PointerPhase::Drag));
  EXPECT_EQ(s.ring.size(), 4u);
  EXPECT_EQ(s.ring_index, 1u);
}

// Four triangles: 0 and 1 in the plane z = 0 (island 0, component 0), 2 tilted by 2 degrees
// about x (island 1), 3 by 3 degrees (island 1, component 1).
struct InfluenceFixture {
  model::MeshSurface surface;
  std::vector<TriangleIsland> topology{{0, 0}, {0, 0}, {1, 0}, {1, 1}};

  // Triangles share no vertices, so vertex 3t + k is corner k of triangle t and can have a normal
  // of its own.
  InfluenceFixture() {
    std::vector<model::Vec3f> positions;
    std::vector<std::uint32_t> indices;
    // The edges (1, 0, 0) and (0, cos a, sin a) have the cross product (0, -sin a, cos a), so the
    // plane leans away from z = 0 by exactly the given angle.
    auto add = [&](float degrees) {
      const float a = degrees * 3.14159265f / 180.0f;
      const auto base = static_cast<std::uint32_t>(positions.size());
      positions.push_back({0, 0, 0});
      positions.push_back({1, 0, 0});
      positions.push_back({0, std::cos(a), std::sin(a)});
      for (std::uint32_t k = 0; k < 3; ++k) indices.push_back(base + k);
    };
    add(0);
    add(0);
    add(2);
    add(3);
    surface.source_mesh.positions = model::SharedArray<model::Vec3f>(positions);
    surface.source_mesh.indices = model::SharedArray<std::uint32_t>(indices);
    std::vector<model::Vec3f> normals(12, model::Vec3f{0, 0, 1});
    normals[3] = {1, 0, 0};  // triangle 1 has bent corner normals
    surface.source_mesh.normals = model::SharedArray<model::Vec3f>(normals);
    // The leading 0 of triangle 1 makes it the one that the selection case leaves out.
    surface.source_triangle_states = {{1, 1}, {0, 1}, {1, 1}, {1, 1}};
  }
};

// With selection on, triangle 1 would drop out of the other cases as well.
SurfaceInfluenceProvider no_restriction() {
  SurfaceInfluenceProvider p;
  p.use_selection = false;
  return p;
}

// A w x h view whose pixel (x, y) shows triangle tri[y * w + x] (kNoSurface for none).
ToolBlitView view_of(std::int32_t w, std::int32_t h, std::vector<std::uint32_t> tri) {
  ToolBlitView v = ToolBlitView::fresh(w, h);
  for (std::uint32_t t : tri) {
    ToolBlitPixel p;
    p.triangle = t;
    if (t != ToolBlitPixel::kNoSurface) p.barycentric = {0.5f, 0.25f};
    v.pixels.push_back(p);
  }
  return v;
}

// Switches on one restriction at a time and lists which triangles pass. Triangle 4 has no data: it
// passes without restrictions and where a missing island or component counts as 0, but fails where
// its selection, plane or facing is needed.
TEST(SurfaceInfluence, RestrictionTable) {
  const InfluenceFixture f;
  const std::vector<model::Vec3f> looking_down{{0, 0, -1}};
  const std::vector<model::Vec3f> looking_up{{0, 0, 1}};
  // Marks the hit as present. In the table {0, 0} is an absent hit, whose 0 must not be taken for
  // triangle 0.
  const auto hit = [](std::uint32_t t) { return InitialHit{1, t}; };
  struct Case {
    const char* name;
    void (*setup)(SurfaceInfluenceProvider&);
    std::vector<InitialHit> hits;
    const std::vector<model::Vec3f>* views;
    std::vector<std::uint32_t> accepted;  // of triangles 0 .. 4 (4 lies beyond every table)
  };
  const Case cases[] = {
      {"none", [](SurfaceInfluenceProvider&) {}, {}, &looking_down, {0, 1, 2, 3, 4}},
      {"selection", [](SurfaceInfluenceProvider& p) { p.use_selection = true; }, {}, &looking_down, {0, 2, 3}},
      {"polygon, background start", [](SurfaceInfluenceProvider& p) { p.use_initial_polygon = true; },
       {{0, 0}, {0, 0}}, &looking_down, {}},
      {"polygon, second mirror copy", [](SurfaceInfluenceProvider& p) { p.use_initial_polygon = true; },
       {{0, 0}, hit(2)}, &looking_down, {2}},
      {"island", [](SurfaceInfluenceProvider& p) { p.use_initial_island = true; }, {hit(3)}, &looking_down, {2, 3}},
      {"island beyond the table counts as 0", [](SurfaceInfluenceProvider& p) { p.use_initial_island = true; },
       {hit(0)}, &looking_down, {0, 1, 4}},
      {"component", [](SurfaceInfluenceProvider& p) { p.use_initial_component = true; }, {hit(0)}, &looking_down,
       {0, 1, 2, 4}},
      {"coplanar 2 degrees in, 3 out", [](SurfaceInfluenceProvider& p) { p.use_initial_coplanar = true; },
       {hit(0)}, &looking_down, {0, 1, 2}},
      {"front facing", [](SurfaceInfluenceProvider& p) { p.use_front_facing = true; }, {}, &looking_down,
       {0, 1, 2, 3}},
      {"back facing", [](SurfaceInfluenceProvider& p) { p.use_front_facing = true; }, {}, &looking_up, {}},
  };
  for (const Case& c : cases) {
    SurfaceInfluenceProvider p = no_restriction();
    c.setup(p);
    p.initial_triangles = c.hits;
    std::vector<std::uint32_t> accepted;
    for (std::uint32_t t = 0; t < 5; ++t)
      if (p.accepts_triangle(*c.views, f.surface, f.topology, t)) accepted.push_back(t);
    EXPECT_EQ(accepted, c.accepted) << c.name;
  }
  SurfaceInfluenceProvider front = no_restriction();
  front.use_front_facing = true;
  EXPECT_FALSE(front.accepts_triangle({}, f.surface, f.topology, 0)) << "no view directions";
  SurfaceInfluenceProvider normal = no_restriction();
  normal.use_initial_normal = true;
  EXPECT_FALSE(normal.accepts_triangle({}, f.surface, f.topology, 0)) << "no initial normal";
  // Entry 0 is marked absent, so its opposite normal is ignored. Entry 1 has a dot product of
  // 0.866 with (0, 0, 1), about 30 degrees off, and is accepted; turned to (0, 0, -1) it gives -1
  // and the triangle is rejected.
  normal.initial_normals = {{0, {0, 0, -1}}, {1, {0, 0.5f, 0.866f}}};
  EXPECT_TRUE(normal.accepts_triangle({}, f.surface, f.topology, 0));
  normal.initial_normals[1].normal = {0, 0, -1};
  EXPECT_FALSE(normal.accepts_triangle({}, f.surface, f.topology, 0));
}

// Pixel (1, 1) of a view three wide is index 1 x 3 + 1 = 4, where the views hold triangle 1,
// nothing and triangle 0. The 9 in the second view sits at index 3, so rounding 0.5 down to 0
// would pick it up.
TEST(SurfaceInfluence, InitialPickRecordsOneEntryPerView) {
  const InfluenceFixture f;
  const std::uint32_t none = ToolBlitPixel::kNoSurface;
  const std::vector<ToolBlitView> views = {view_of(3, 2, {none, none, none, none, 1, none}),
                                           view_of(3, 2, {none, none, none, 9, none, none}),
                                           view_of(3, 2, {none, none, none, none, 0, none})};
  SurfaceInfluenceProvider p = no_restriction();
  p.set_initial_from_pick(views, f.surface, 0.5f, 1.4f);  // rounds to (1, 1)
  ASSERT_EQ(p.initial_triangles.size(), 3u);
  ASSERT_EQ(p.initial_normals.size(), 3u);
  EXPECT_EQ(p.initial_triangles[0].present, 1u);
  EXPECT_EQ(p.initial_triangles[0].triangle, 1u);
  // 0.5 (1, 0, 0) + 0.25 (0, 0, 1) + 0.25 (0, 0, 1), normalised.
  const float s = 1.0f / std::sqrt(0.5f);
  EXPECT_FLOAT_EQ(p.initial_normals[0].normal[0], 0.5f * s);
  EXPECT_FLOAT_EQ(p.initial_normals[0].normal[2], 0.5f * s);
  // A miss still takes its slot, so that entry i belongs to view i.
  EXPECT_EQ(p.initial_triangles[1].present, 0u);  // nothing under (1, 1)
  EXPECT_EQ(p.initial_normals[1].present, 0u);
  EXPECT_EQ(p.initial_triangles[2].triangle, 0u);

  // Negative and NaN positions pick pixel 0; a position past the last pixel picks nothing.
  const std::vector<ToolBlitView> corner = {view_of(1, 1, {2})};
  p.set_initial_from_pick(corner, f.surface, -3.0f, std::nanf(""));
  ASSERT_EQ(p.initial_triangles.size(), 1u);
  EXPECT_EQ(p.initial_triangles[0].triangle, 2u);
  p.set_initial_from_pick(corner, f.surface, 0.0f, 1.0f);
  EXPECT_EQ(p.initial_triangles[0].present, 0u);
}

// A w x h Rgba8 canvas filled with c.
model::CanvasStorage filled_canvas(std::int32_t w, std::int32_t h, model::Rgba8Texel c) {
  auto data = model::allocate_byte_color_pages(w, h, 0).value();
  for (auto& page : data.pages)
    for (auto& t : page) t = c;
  return model::CanvasStorage{std::move(data)};
}

// The mix m weighs the picked-up colour against the paint. At m = 0.5 over red, r = 0.5 x 1, b =
// 0.5 x 0.5 = 0.25 and a = 0.5 x 1 + 0.5 x 0.5 = 0.75.
TEST(WetPaint, MixesThePickedUpColourOverThePaintColour) {
  // An orthographic view of the square [-1, 1]^2 on 16 x 16 pixels; the left half shows surface.
  const std::uint32_t none = ToolBlitPixel::kNoSurface;
  std::vector<std::uint32_t> tri(16 * 16, none);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) tri[y * 16 + x] = 0;
  std::vector<ToolBlitView> views = {view_of(16, 16, tri)};
  views[0].canvases.push_back(filled_canvas(16, 16, {255, 0, 0, 255}));
  const std::uint64_t domains[] = {0};
  const model::Color paint[] = {{0, 0, 0.5f, 0.5f}};
  WetPaintInput input{views, 16, 16, domains, paint, 1.0f};

  DabShape dab;
  // x = -0.5 falls at (-0.5 + 1) / 2 x 16 = 4 pixels and the radius is 2 pixels, inside the eight
  // surface columns.
  dab.centre = {-0.5f, 0, 0};
  dab.radius = 0.25f;
  // The grey is a marker: colours are changed in place, so 0.3 left behind means the dab was not
  // touched.
  dab.colours = {{0.3f, 0.3f, 0.3f, 0.3f}};
  apply_wet_paint(dab, input);  // m = 1 over opaque red: red
  EXPECT_EQ(dab.colours[0], (model::Color{1, 0, 0, 1}));

  input.mix = 0.5f;
  dab.colours = {{0.3f, 0.3f, 0.3f, 0.3f}};
  apply_wet_paint(dab, input);
  EXPECT_FLOAT_EQ(dab.colours[0].r, 0.5f);
  EXPECT_FLOAT_EQ(dab.colours[0].b, 0.25f);
  EXPECT_FLOAT_EQ(dab.colours[0].a, 0.75f);

  // Over pixels without surface, and off the view: the paint colour.
  for (const model::Vec3f centre : {model::Vec3f{0.6f, 0, 0}, model::Vec3f{5, 5, 0}}) {
    dab.centre = centre;
    dab.radius = 0.2f;
    dab.colours = {{0.3f, 0.3f, 0.3f, 0.3f}};
    apply_wet_paint(dab, input);
    EXPECT_EQ(dab.colours[0], paint[0]);
  }

  // A dab of a mirror copy without a view keeps its colours.
  dab.mirror = 1;
  dab.colours = {{0.3f, 0.3f, 0.3f, 0.3f}};
  apply_wet_paint(dab, input);
  EXPECT_EQ(dab.colours[0], (model::Color{0.3f, 0.3f, 0.3f, 0.3f}));
}

TEST(WetPaint, ANarrowFootprintCountsEachPixelTwice) {
  // Columns 0, 1, 2 show the surface in black, white and black; a 3-pixel footprint averages
  // them as 2 x (0 + 1 + 0) / 6.
  std::vector<ToolBlitView> views = {view_of(16, 16, std::vector<std::uint32_t>(256, 0))};
  auto canvas = model::allocate_byte_color_pages(16, 16, 0).value();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t v = x % 2 ? 255 : 0;
      canvas.pages[0][y * 16 + x] = {v, v, v, 255};
    }
  views[0].canvases.push_back(model::CanvasStorage{std::move(canvas)});
  const std::uint64_t domains[] = {0};
  const model::Color paint[] = {{0, 0, 0, 0}};
  const WetPaintInput input{views, 16, 16, domains, paint, 1.0f};
  DabShape dab;
  // The centre lies at 0.2 / 2 x 16 = 1.6 pixels with a radius of 0.8, so the circle spans 0.8 to
  // 2.4 and touches columns 0, 1 and 2. The width is asserted because the expected mean holds for
  // three columns.
  const PixelRect footprint = project_circle_screen_bounds({-0.8f, 0, 0}, 16, 16, Mat4::identity(), 0.1f);
  ASSERT_EQ(footprint.width, 3u) << "fixture: a footprint three pixels wide";
  dab.centre = {-0.8f, 0, 0};
  dab.radius = 0.1f;
  model::Color avg[1];
  wet_paint_averages(dab, views[0], input, avg);
  // An odd first column gives white, black, white and so 2/3; an even one gives 1/3.
  const float expected = footprint.x % 2 ? 2.0f / 3.0f : 1.0f / 3.0f;
  EXPECT_FLOAT_EQ(avg[0].r, expected);
  EXPECT_FLOAT_EQ(avg[0].a, 1.0f);
}

}  // namespace
}  // namespace orvel
