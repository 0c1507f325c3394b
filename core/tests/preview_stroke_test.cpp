/*
 * Runs whole pointer strokes of the gradient, filter, stamp, decal and shape clip tools over one
 * plane and checks the canvases they leave. A shared fixture builds the model, surface and panel
 * views, keeps a copy of the model in `before`, and hands each stroke a context pointing into that
 * scene. Previews are read from the panel's first blit view and painted results from the layer;
 * undo is checked by restoring the finished stroke's record and comparing the model with `before`.
 * After a change of symmetry the views have to be built again.
 */
#include "core/state/tool/preview_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/tool/filter_tool.h"
#include "core/state/viewport/layer_sampling.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "plane_stroke_support.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

using model::TextureSetDisplayMode;

// Layer and panel have equal sides, yet their coordinates differ: pixel centres span the plane in
// 63 steps and texels in 64, and texel rows run upwards while panel rows run down. Panel (16, 48)
// thus falls in texel (16, 15).
constexpr std::int32_t kLayerSide = 64;
constexpr std::int32_t kPanelSide = 64;

// Gradient and filter strokes over the plane (-1, -1) - (1, 1), seen whole by a 64 x 64 panel,
// on a patterned layer's ByteColor and FloatColor canvases.
class PreviewStrokes : public ::testing::Test, protected testing::PlaneStrokeScene {
 protected:
  // The order matters: the layer has to exist before `build` samples it into the views, and
  // `before` is copied last so that it equals the state a test starts from.
  void SetUp() override {
    enable_custom_domains({model::Color{1.0f, 0.0f, 0.0f, 1.0f}, model::Color{1.0f, 0.0f, 0.0f, 1.0f}});
    add_texture_set(testing::patterned_layer(editor.model, "Base", kLayerSide, kLayerSide, 7), "Body");
    surface.record = testing::tool_blit_plane();
    build();
    before = editor.model;
  }

  // Geometry and views again, after a change of symmetry.
  void build() {
    // The mirror transforms are read here, so a symmetry set later does not reach the views until
    // this runs again. Making the views anew also drops a preview left in the old ones.
    model::compute_expand_geometry(surface, editor.model.texture_sets, false);
    panel.render_size = {kPanelSide, kPanelSide};
    panel.blit_camera = testing::tool_blit_plane_camera(2.0f);
    panel.tool_blit_targets =
        testing::build_tool_blit_views(surface.record, panel.blit_camera, kPanelSide, kPanelSide,
                                       surface.record.symmetry.mirror_transforms(), layer(), &editor.model.domains);
  }

  // The context holds raw pointers to the canvases, layer, surface and panel, so take it after
  // assigning `editor.model` and use it no longer than the fixture lives.
  ToolContext context() {
    auto env = std::make_shared<ToolEnvironment>();
    env->flow = 1.0f;
    env->radius = {0.12f, 0.12f, 0.12f};
    env->viewport_size = {kPanelSide, kPanelSide};
    return stroke_context(std::move(env), kLayerSide);
  }

  static ToolSample sample(float x, float y, PointerPhase phase) {
    ToolSample s;
    s.x = x;
    s.y = y;
    s.pressure = 1.0f;
    s.phase = phase;
    return s;
  }

  // Press, moves 30 ms apart, release; the release's outcome.
  ToolUpdateOutcome stroke(ToolState& state, std::vector<model::Vec2f> points) {
    // Needs at least two points: the first is the press, the last the release, and those between
    // are drags that must not finish the stroke.
    const ToolContext c = context();
    ToolSteps steps;
    // Each reading moves the time on by 30 ms, and the count lives in the fixture, so a second
    // stroke in a test continues from the first one's time.
    steps.clock = [this] { return Duration::from_millis(now_ms += 30); };
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const PointerPhase phase = i == 0 ? PointerPhase::Down : PointerPhase::Drag;
      EXPECT_FALSE(update_active_tool(state, c, sample(points[i][0], points[i][1], phase), steps).is_finished());
    }
    return update_active_tool(state, c, sample(points.back()[0], points.back()[1], PointerPhase::Up), steps);
  }

  model::Color texel(std::size_t domain, std::uint32_t x, std::uint32_t y) {
    return canvas_texel_color(canvas(domain), x, y);
  }
  model::Color screen(std::size_t domain, std::uint32_t x, std::uint32_t y) {
    return canvas_texel_color(panel.tool_blit_targets[0].canvases[domain], x, y);
  }

  model::Model before;
  std::uint64_t now_ms = 0;
};

ToolState gradient(GradientSpace space) {
  ToolState state = make_tool_state(ToolVariant::Gradient);
  GradientTool& g = state.get<ToolVariant::Gradient>();
  g.space.value = space;
  g.shape.value = GradientShape::Linear;
  g.repeat_count.value = 0;
  return state;
}

TEST_F(PreviewStrokes, GradientPaintsFromPressToReleaseAndUndoesByteForByte) {
  // One copy only: the plane's default x mirror would paint the press's image past the release.
  surface.record.symmetry.axis = {false, false, false};
  build();
  for (const GradientSpace space : {GradientSpace::Viewport, GradientSpace::Scene}) {
    editor.model = before;
    ToolState state = gradient(space);
    // A press and a release with no move between them: the release is the end point.
    ToolUpdateOutcome end = stroke(state, {{2, 32}, {61, 32}});
    ASSERT_TRUE(end.is_finished());
    ASSERT_NE(end.record, nullptr);
    // The byte canvas, painted red at strength 1 - t: the press's edge turns red, the
    // release's keeps its texel.
    const model::Color left = texel(1, 1, 32);
    // In panel pixels texel 1 has its centre at 1.5 x 63 / 64 = 1.48, before the press at 2, and
    // texel 62 at 61.52, past the release at 61. The ramp is held at its ends, so the strengths
    // are 1 and 0, and 0 must leave the stored bytes alone.
    const model::Color right = texel(1, 62, 32);
    const model::Color right_before =
        canvas_texel_color(*before.texture_sets[0].layers[0].domain_storages[1].canvas_storage(), 62, 32);
    EXPECT_NEAR(left.r, 1.0f, 0.01f) << int(space);
    EXPECT_NEAR(left.g, 0.0f, 0.01f) << int(space);
    EXPECT_EQ(right, right_before) << int(space);
    // Shows that the stroke changed the model; without it the comparison after the undo could pass
    // on a stroke that did nothing.
    ASSERT_NE(editor.model, before);
    auto redo = end.record->restore(new_history_recorder("history.tool.gradient"), editor);
    EXPECT_TRUE(editor.model == before) << int(space);
  }
}

TEST_F(PreviewStrokes, GradientPreviewDrawsInBothDisplayModesAndNeverAccumulates) {
  for (const auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    editor.model = before;
    editor.model.texture_sets[0].display_mode = mode;
    build();
    const std::vector<model::CanvasStorage> clean = panel.tool_blit_targets[0].canvases;
    ToolState state = gradient(GradientSpace::Viewport);
    const ToolContext c = context();
    ToolSteps steps;
    steps.clock = [this] { return Duration::from_millis(now_ms += 30); };
    update_active_tool(state, c, sample(2, 32, PointerPhase::Down), steps);
    EXPECT_EQ(panel.tool_blit_targets[0].canvases, clean) << "no end point yet";
    update_active_tool(state, c, sample(61, 32, PointerPhase::Drag), steps);
    const std::vector<model::CanvasStorage> once = panel.tool_blit_targets[0].canvases;
    EXPECT_NE(once, clean) << int(mode);
    EXPECT_TRUE(panel.tool_preview_active);
    EXPECT_NEAR(screen(2, 1, 32).r, 1.0f, 0.1f);
    // The same end again: restored from the snapshot first, so the same picture.
    update_active_tool(state, c, sample(61, 32, PointerPhase::Drag), steps);
    EXPECT_EQ(panel.tool_blit_targets[0].canvases, once) << int(mode);
    EXPECT_EQ(layer(), before.texture_sets[0].layers[0]) << "the layer changes only at release";
  }
}

// The press at panel (16, 48) is texel (16, 15); mirroring x gives 63 - 16 = 47 and mirroring y
// gives 63 - 15 = 48, hence the four texels. The release is only 4 pixels away while neighbouring
// images lie 31 or more texels apart, so a missing pass leaves its quadrant unpainted.
TEST_F(PreviewStrokes, GradientRunsOneCommitPassPerMirrorCopy) {
  surface.record.symmetry.axis = {true, true, false};
  build();
  before = editor.model;
  ToolState state = gradient(GradientSpace::Scene);
  GradientTool& g = state.get<ToolVariant::Gradient>();
  g.shape.value = GradientShape::Radial;
  // The radial ramp around (-0.5, -0.5) reaches every quadrant only through its mirror copies.
  ToolUpdateOutcome end = stroke(state, {{16, 48}, {20, 48}});
  ASSERT_NE(end.record, nullptr);
  // The press's texel and its three mirror images get the full colour.
  for (const auto at : {std::array<std::uint32_t, 2>{16, 15}, {47, 15}, {16, 48}, {47, 48}})
    EXPECT_GT(texel(1, at[0], at[1]).r, 0.9f) << at[0] << "," << at[1];
  auto redo = end.record->restore(new_history_recorder("history.tool.gradient"), editor);
  EXPECT_TRUE(editor.model == before);
}

ToolState filter(FilterMode mode) {
  ToolState state = make_tool_state(ToolVariant::Filter);
  state.get<ToolVariant::Filter>().mode.value = mode;
  return state;
}

// The amount follows the distance from press to release along x, four times its share of the panel
// width: (28 - 20) / 64 x 4 = 0.5. The drag at 24 alone would give 0.25, which must not be added,
// and the y values play no part.
TEST_F(PreviewStrokes, FilterShiftsTheLayerByTheDragAndUndoesByteForByte) {
  ToolState state = filter(FilterMode::Red);
  // An eighth of the panel width to the right: amount 0.5.
  ToolUpdateOutcome end = stroke(state, {{20, 20}, {24, 40}, {28, 10}});
  ASSERT_NE(end.record, nullptr);
  EXPECT_FALSE(state.get<ToolVariant::Filter>().start_x.has_value());
  const model::CanvasStorage& was = *before.texture_sets[0].layers[0].domain_storages[2].canvas_storage();
  for (const auto at : {std::array<std::uint32_t, 2>{3, 5}, {40, 60}}) {
    const model::Color old = canvas_texel_color(was, at[0], at[1]);
    const model::Color now = texel(2, at[0], at[1]);
    // Colours are premultiplied, so the shift is scaled by alpha and capped at it: r 0.3 at alpha
    // 0.8 becomes 0.7, and r 0.6 becomes 0.8 instead of 1.0.
    EXPECT_NEAR(now.r, std::min(old.r + 0.5f * old.a, old.a), 1e-5f);
    EXPECT_EQ(now.g, old.g);
  }
  auto redo = end.record->restore(new_history_recorder("history.tool.filter"), editor);
  EXPECT_TRUE(editor.model == before);
}

TEST_F(PreviewStrokes, FilterPreviewsOnlyOutsideGpuForwardYetAlwaysCommits) {
  for (const auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    editor.model = before;
    editor.model.texture_sets[0].display_mode = mode;
    build();
    const std::vector<model::CanvasStorage> clean = panel.tool_blit_targets[0].canvases;
    ToolState state = filter(FilterMode::Value);
    const ToolContext c = context();
    ToolSteps steps;
    steps.clock = [this] { return Duration::from_millis(now_ms += 30); };
    update_active_tool(state, c, sample(10, 10, PointerPhase::Down), steps);
    update_active_tool(state, c, sample(20, 10, PointerPhase::Drag), steps);
    // Compares two truth values: in GpuForward the views have to stay untouched, in the other mode
    // they have to differ.
    EXPECT_EQ(panel.tool_blit_targets[0].canvases == clean, mode == TextureSetDisplayMode::GpuForward);
    ToolUpdateOutcome end = update_active_tool(state, c, sample(20, 10, PointerPhase::Up), steps);
    ASSERT_NE(end.record, nullptr);
    EXPECT_NE(editor.model, before) << int(mode);
  }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

class AnchorStrokes : public PreviewStrokes {};

TEST_F(AnchorStrokes, StampSizedByTheDragPaintsAndUndoesByteForByte) {
  ToolState state = make_tool_state(ToolVariant::Stamp);
  state.get<ToolVariant::Stamp>().falloff.hardness.value = 1.0f;
  ToolUpdateOutcome end = stroke(state, {{32, 32}, {36, 32}, {40, 32}});
  ASSERT_NE(end.record, nullptr);
  // The dab is centred on the press with the release's distance as its radius (8 pixels).
  EXPECT_NEAR(texel(2, 32, 32).r, 1.0f, 0.05f);
  // Texel row 50 is seen at panel row 63 - 50.5 x 63 / 64 = 13.3, about 18.7 pixels from the press
  // and so well outside the radius of 8.
  EXPECT_EQ(texel(2, 32, 50), canvas_texel_color(*before.texture_sets[0].layers[0].domain_storages[2].canvas_storage(), 32, 50));
  auto redo = end.record->restore(new_history_recorder("history.tool.anchor"), editor);
  EXPECT_TRUE(editor.model == before);
}

// Two outcomes that leave the model alone but differ in the record: a radius of zero still ends
// with one, while a release at (-5, -5), outside the panel, ends with none even though the press
// and drag were on the surface. A caller has to check the record before using it.
TEST_F(AnchorStrokes, AStampWithoutSizeKeepsItsRecordAndOneOffTheSurfaceHasNone) {
  ToolState at_press = make_tool_state(ToolVariant::Stamp);
  ToolUpdateOutcome end = stroke(at_press, {{32, 32}, {32, 32}});
  EXPECT_TRUE(end.is_finished());
  EXPECT_NE(end.record, nullptr);
  EXPECT_TRUE(editor.model == before);

  ToolState off = make_tool_state(ToolVariant::Stamp);
  end = stroke(off, {{32, 32}, {40, 32}, {-5, -5}});
  EXPECT_TRUE(end.is_finished());
  EXPECT_EQ(end.record, nullptr);
  EXPECT_TRUE(editor.model == before);
}

TEST_F(AnchorStrokes, DecalRakeAccumulatesSmallStepsUntilThreePixels) {
  ToolState state = make_tool_state(ToolVariant::Decal);
  DecalTool& decal = state.get<ToolVariant::Decal>();
  decal.orientation_mode.value = OrientationMode::Rake;
  const ToolContext c = context();
  // The tool remembers where the movement began, so these calls depend on their order. From 10 the
  // samples reach 11, 12 and 13, and a distance of exactly 3 is still not enough; 13.5 makes 3.5
  // and sets the direction. Measured from sample to sample, no step would exceed 1.
  for (const float x : {10.0f, 11.0f, 12.0f, 13.0f}) {
    const auto dab = place_decal_dab(decal, c, x, 20);
    ASSERT_TRUE(dab.has_value());
    EXPECT_EQ(dab->direction_flag, 0u) << x;
  }
  const auto dab = place_decal_dab(decal, c, 13.5f, 20);
  ASSERT_TRUE(dab.has_value());
  ASSERT_EQ(dab->direction_flag, 1u);
  EXPECT_NEAR(std::fabs(dab->direction[0]), 1.0f, 1e-4f);  // along the panel's x axis
  decal.orientation_mode.value = OrientationMode::Fixed;
  EXPECT_EQ(place_decal_dab(decal, c, 20, 20)->direction, (model::Vec3f{0, 1, 0}));
}

TEST_F(AnchorStrokes, MirroredDecalPaintsEveryCopy) {
  surface.record.symmetry.axis = {true, false, false};
  build();
  before = editor.model;
  ToolState state = make_tool_state(ToolVariant::Decal);
  // Press and release coincide, yet the decal paints: unlike the stamp it does not take its size
  // from the drag. The mirror image of column 16 is 63 - 16 = 47.
  ToolUpdateOutcome end = stroke(state, {{16, 32}, {16, 32}});
  ASSERT_NE(end.record, nullptr);
  EXPECT_NEAR(texel(2, 16, 32).r, 1.0f, 0.05f);
  EXPECT_NEAR(texel(2, 47, 32).r, 1.0f, 0.05f);
  auto redo = end.record->restore(new_history_recorder("history.tool.anchor"), editor);
  EXPECT_TRUE(editor.model == before);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Shape clip strokes over the same plane. Panel pixel (px, py) sees texel
// (px * 64 / 63 - 0.5, (63 - py) * 64 / 63 - 0.5); the pixels the tests name lie well inside
// a texel.
class ShapeClipStrokes : public PreviewStrokes {
 protected:
  static ToolState clip(ViewportShapeKind kind) {
    ToolState state = make_tool_state(ToolVariant::ShapeClip);
    state.get<ToolVariant::ShapeClip>().shape.shape.value = kind;
    return state;
  }

  // For example, (16, 30) gives 15.75 and 33.02, so texel (16, 33). Keep points off the left and
  // bottom edges, where the value is -0.5, `lround` gives -1 and the cast wraps to a huge index.
  static std::array<std::uint32_t, 2> texel_under(float px, float py) {
    return {static_cast<std::uint32_t>(std::lround(px * 64.0f / 63.0f - 0.5f)),
            static_cast<std::uint32_t>(std::lround((63.0f - py) * 64.0f / 63.0f - 0.5f))};
  }

  // Whether texel (x, y) of the byte canvas now holds the stroke's full red.
  bool painted(std::array<std::uint32_t, 2> at) {
    // A texel that equals its old value counts as unpainted; one that changed to anything but full
    // red returns true yet fails the test, so partly covered edges are caught too.
    const model::Color c = texel(1, at[0], at[1]);
    const model::Color was =
        canvas_texel_color(*before.texture_sets[0].layers[0].domain_storages[1].canvas_storage(), at[0], at[1]);
    if (c == was) return false;
    EXPECT_EQ(c, (model::Color{1, 0, 0, 1})) << at[0] << "," << at[1];
    return true;
  }

  // Removes the default x mirror, which would paint a second shape; `build` has to follow for the
  // views to lose it.
  void one_copy() {
    surface.record.symmetry.axis = {false, false, false};
    build();
  }
};

TEST_F(ShapeClipStrokes, RectanglePaintsExactlyTheTexelsSeenInsideAndUndoesByteForByte) {
  one_copy();
  ToolState state = clip(ViewportShapeKind::Rectangle);
  // Only press and release fix the rectangle: (40, 20) and (20, 40) are opposite corners, and the
  // drag to (30, 50) leaves no trace. A texel is in when its centre is: column 20 has it at 20.5 x
  // 63 / 64 = 20.18 and column 19 at 19.2.
  ToolUpdateOutcome end = stroke(state, {{40, 20}, {30, 50}, {20, 40}});
  ASSERT_NE(end.record, nullptr);
  EXPECT_TRUE(state.get<ToolVariant::ShapeClip>().outline.empty());
  // The rectangle (20, 20) - (40, 40) covers texel columns 20 .. 40 and rows 23 .. 43.
  for (std::uint32_t y = 0; y < kLayerSide; ++y)
    for (std::uint32_t x = 0; x < kLayerSide; ++x)
      EXPECT_EQ(painted({x, y}), x >= 20 && x <= 40 && y >= 23 && y <= 43) << x << "," << y;
  auto redo = end.record->restore(new_history_recorder("history.tool.shape_clip"), editor);
  EXPECT_TRUE(editor.model == before);
}

TEST_F(ShapeClipStrokes, LassoPaintsEvenOddRegions) {
  one_copy();
  struct Case {
    const char* name;
    std::vector<model::Vec2f> lasso;
    std::vector<model::Vec2f> inside, outside;  // panel pixels
  };
  const Case cases[] = {
      // A bow tie crossing at (30, 30): both lobes, not the open wedges between them.
      {"figure eight", {{10, 10}, {50, 50}, {50, 10}, {10, 50}}, {{15, 30}, {45, 30}}, {{30, 15}, {30, 45}}},
      // Twice round: the inner square is wound twice and stays, the ring between is painted.
      {"double loop",
       {{8, 8}, {56, 8}, {56, 56}, {8, 56}, {8, 8.5f}, {24, 24}, {40, 24}, {40, 40}, {24, 40}, {24, 24.5f}},
       {{16, 40}, {48, 32}},
       {{32, 32}, {60, 60}}},
  };
  for (const Case& c : cases) {
    // Each case starts from the clean model, because `painted` compares with `before`.
    editor.model = before;
    ToolState state = clip(ViewportShapeKind::Lasso);
    ToolUpdateOutcome end = stroke(state, c.lasso);
    ASSERT_NE(end.record, nullptr) << c.name;
    for (const model::Vec2f& p : c.inside) EXPECT_TRUE(painted(texel_under(p[0], p[1]))) << c.name << " " << p[0];
    for (const model::Vec2f& p : c.outside) EXPECT_FALSE(painted(texel_under(p[0], p[1]))) << c.name << " " << p[0];
  }
}

TEST_F(ShapeClipStrokes, LassoPointsAreSpacedFromTheLastAppendedPoint) {
  ToolState state = make_tool_state(ToolVariant::ShapeClip);
  const ToolContext c = context();
  ToolSteps steps;
  steps.clock = [this] { return Duration::from_millis(now_ms += 30); };
  update_active_tool(state, c, sample(10, 10, PointerPhase::Down), steps);
  // Steps of exactly 6 pixels: every second sample is more than 6 from the last kept point.
  for (const float x : {16.0f, 22.0f, 28.0f, 34.0f}) update_active_tool(state, c, sample(x, 10, PointerPhase::Drag), steps);
  // From 10, 16 is exactly 6 away and dropped, while 22 is 12 away and kept; 28 and 34 repeat this
  // from 22. Spacing taken from the previous sample would keep none of them.
  EXPECT_EQ(state.get<ToolVariant::ShapeClip>().shape.lasso_points,
            (std::vector<model::Vec2f>{{10, 10}, {22, 10}, {34, 10}}));
}

TEST_F(ShapeClipStrokes, ShapesWithoutAnOutlinePaintNothingButHandOverTheRecord) {
  struct Case {
    ViewportShapeKind kind;
    std::vector<model::Vec2f> samples;
  };
  // The last lasso sample is the farthest from the first, at sqrt(25 + 9) = 5.83, still under 6,
  // so a single point remains.
  const Case cases[] = {
      {ViewportShapeKind::Lasso, {{10, 10}, {14, 10}, {10, 14}, {15, 13}}},  // never 6 px from the first
      {ViewportShapeKind::Circle, {{30, 30}, {30.5f, 30}}},                  // below the least radius
      {ViewportShapeKind::Rectangle, {{30, 30}, {30, 30}}},                  // four equal corners
  };
  for (const Case& c : cases) {
    ToolState state = clip(c.kind);
    ToolUpdateOutcome end = stroke(state, c.samples);
    EXPECT_TRUE(end.is_finished());
    EXPECT_NE(end.record, nullptr) << int(c.kind);
    EXPECT_TRUE(editor.model == before) << int(c.kind);
  }
}

TEST_F(ShapeClipStrokes, OneMirrorAxisPaintsTheShapeAndItsImage) {
  // The plane's default symmetry mirrors x.
  ToolState state = clip(ViewportShapeKind::Rectangle);
  // The rectangle spans panel columns 8 to 24 and its image 39 to 55, so column 32 between them
  // stays as it was.
  ToolUpdateOutcome end = stroke(state, {{8, 20}, {24, 40}});
  ASSERT_NE(end.record, nullptr);
  const std::array<std::uint32_t, 2> at = texel_under(16, 30);
  EXPECT_TRUE(painted(at));
  EXPECT_TRUE(painted({kLayerSide - 1 - at[0], at[1]})) << "the second pass paints the mirror image";
  EXPECT_FALSE(painted(texel_under(32, 30)));
  auto redo = end.record->restore(new_history_recorder("history.tool.shape_clip"), editor);
  EXPECT_TRUE(editor.model == before);
}

TEST_F(ShapeClipStrokes, PreviewShowsTheShapeOnlyOutsideGpuForwardAndNeverTheLayer) {
  for (const auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    editor.model = before;
    editor.model.texture_sets[0].display_mode = mode;
    one_copy();
    const std::vector<model::CanvasStorage> clean = panel.tool_blit_targets[0].canvases;
    ToolState state = clip(ViewportShapeKind::Rectangle);
    const ToolContext c = context();
    ToolSteps steps;
    steps.clock = [this] { return Duration::from_millis(now_ms += 30); };
    update_active_tool(state, c, sample(20, 20, PointerPhase::Down), steps);
    update_active_tool(state, c, sample(40, 40, PointerPhase::Drag), steps);
    const std::vector<model::CanvasStorage> once = panel.tool_blit_targets[0].canvases;
    EXPECT_EQ(once == clean, mode == TextureSetDisplayMode::GpuForward);
    if (mode == TextureSetDisplayMode::CpuDeferred) {
      EXPECT_NEAR(screen(1, 30, 30).r, 1.0f, 1e-6f);
      EXPECT_EQ(screen(1, 10, 10), canvas_texel_color(clean[1], 10, 10));
    }
    // A repeated end point must give the same picture, so a preview may not be drawn on top of the
    // one before.
    update_active_tool(state, c, sample(40, 40, PointerPhase::Drag), steps);
    EXPECT_EQ(panel.tool_blit_targets[0].canvases, once) << int(mode);
    EXPECT_EQ(layer(), before.texture_sets[0].layers[0]);
  }
}

TEST(ShapeClipCulling, KeepsTrianglesNearTheOutlineAndThoseThatDoNotProject) {
  // Clip space is world space with w = 1 + z; at resolution 65 a pixel is 32 x (x + 1),
  // 32 x (1 - y). The outline's box is pixels (0, 0) - (10, 10).
  Mat4 vp = Mat4::identity();
  vp.m[2 * 4 + 3] = 1.0f;
  const std::vector<model::Vec2f> outline{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Vec3> positions{
      {-1, 1, 0}, {-0.9f, 1, 0}, {-1, 0.9f, 0},   // 0: in the box
      {0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0},      // 1: far from it
      {0, 0, -1}, {0.1f, 0, 0}, {0, 0.1f, 0},     // 2: far, but a corner on w = 0
      {-0.6875f, 1, 0}, {-0.5f, 1, 0}, {-0.6875f, 0.8f, 0},  // 3: touching the right edge only
  };
  // The four triangles have indices 0 to 3; 7 lies past the end of the positions and must be
  // dropped, not read.
  const std::vector<std::uint32_t> all{0, 1, 2, 3, 7};
  // Triangle 3 starts at 32 x (1 - 0.6875) = 10, exactly on the box's right edge, and touching
  // does not count as overlap. Triangle 2 lies far off but has a corner with w = 0, which cannot
  // be divided by, so it is kept.
  EXPECT_EQ(cull_triangles_to_outline(all, positions, vp, {65, 65}, outline), (std::vector<std::uint32_t>{0, 2}));
  // With a zero width there are no pixels to test against, so every triangle in range is kept.
  EXPECT_EQ(cull_triangles_to_outline(all, positions, vp, {0, 65}, outline),
            (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace orvel
