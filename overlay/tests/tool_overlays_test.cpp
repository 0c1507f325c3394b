/*
 * Checks the tool overlays by drawing into a panel's shape and image lists and reading the records
 * back. The Overlays fixture sets up a 64 px orthographic panel, one flat triangle and a context
 * that points at both; a test puts surface under some pixels, places the pointer, calls a draw
 * function and compares counts, colours and transforms. GizmoOverlay reuses this with a 500 px
 * panel for the symmetry gizmo. Drawing appends to the lists, so tests that draw repeatedly clear
 * what earlier calls added.
 */
#include "overlay/tool_overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "overlay/symmetry_overlay.h"
#include "overlay/viewport_modal.h"
#include "overlay_test_support.h"

namespace orvel {
namespace {

using testing::setup_view;
using testing::viewport_scale_x;

constexpr std::int32_t kSize = 64;

struct Overlays : ::testing::Test {
  PanelViewState view;
  model::MeshSurface surface;
  model::SurfaceRuntime runtime;
  // Holds plain pointers to the members above; whatever a test puts in their place must live until
  // the draw call returns.
  ToolOverlayContext context;

  void SetUp() override {
    setup_view(view, kSize);
    // The list's camera, so that disc records differ by their orientation.
    aim_panel_overlay(*view.overlay.borrow_mut(), view);
    // One triangle whose corner normals are x, y and z.
    testing::flat_triangle(surface.source_mesh, 128.0f, 0.0f);
    // A barycentric pair weights the first two corners and the third gets the rest, so (0.5, 0.25)
    // mixes to (0.5, 0.25, 0.25) and cover's default (1, 0) gives the x axis.
    surface.source_mesh.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto slots = std::make_shared<ToolSlotInputs>();
    // The tests rely on three entries: the first is the cursor radius outside UV panels, the
    // second the radius in them, and the last the stencil's strength.
    slots->global_tool_state = {0.25f, 0.5f, 0.75f, 1.0f, 0.5f};
    context.resolved_slots = slots;
    context.view = &view;
    context.target_surface = &surface;
    context.target_runtime = &runtime;
    context.source_surface = &surface;
  }

  // Pixel (x, y) lies on triangle 0 at world point (x, y, 0).
  void cover(std::int32_t x, std::int32_t y, std::array<float, 2> barycentric = {1, 0}) {
    // With a side of 128 the whole panel fits on the triangle: pixel (63, 63) has u + v = 126 /
    // 128, still below 1.
    view.tool_blit_targets[0].pixels[std::size_t(y * kSize + x)] =
        testing::flat_triangle_pixel(float(x), float(y), 128.0f, barycentric);
  }
  void cover_all() {
    for (std::int32_t y = 0; y < kSize; ++y)
      for (std::int32_t x = 0; x < kSize; ++x) cover(x, y);
  }
  // The borrow ends on return and only the reference lives on, so draw functions can borrow the
  // overlay afterwards. It can't be called while a test holds the overlay.
  ShapeDrawList& list() { return view.overlay.borrow_mut()->draw_list; }
  // The disc draw_tool_cursor would add at `centre` with `normal` and `radius`.
  ParamsData expected_disc(Vec3 centre, Vec3 normal, float radius, std::uint32_t color) {
    // Starts from a copy of the panel's list because the record's transform depends on the camera
    // and size stored there.
    ShapeDrawList reference = list();
    reference.scene_params.clear();
    reference.add_scene_circle(centre, normal, radius, LineWidths{1, 0}, -1.0f, color);
    return reference.scene_params[0];
  }
};

// Vertex positions in the list are not compared, so records from differently filled lists can
// match.
bool same_record(const ParamsData& a, const ParamsData& b) {
  if (a.color != b.color || a.draw_mode != b.draw_mode || a.width != b.width || a.depth_test_bias != b.depth_test_bias)
    return false;
  // The negated comparison makes a NaN in either matrix count as a difference.
  for (int k = 0; k < 16; ++k)
    if (!(std::fabs(a.xform_projection[k] - b.xform_projection[k]) <= 1e-5f)) return false;
  return true;
}

TEST_F(Overlays, CursorDiscLiesOnTheSurfaceFacingTheInterpolatedNormal) {
  cover(10, 20, {0.5f, 0.25f});
  // Falls in pixel (10, 20) by rounding down. The disc is expected at that pixel's surface point
  // (10, 20, 0), not at the pointer's fraction.
  context.pointer = {10.7f, 20.2f};
  context.content = model::ViewportSceneContent::Uv2d;  // the second radius
  ASSERT_TRUE(draw_tool_cursor(context));
  ASSERT_EQ(list().scene_params.size(), 1u);
  const Vec3 n = normalize_or_zero({0.5f, 0.25f, 0.25f});
  EXPECT_TRUE(same_record(list().scene_params[0], expected_disc({10, 20, 0}, n, 0.5f, 0xFFFFFFFFu)));
}

// In a UV panel the blit shows the canvas plane (the target), not the mesh it stands for
// (the source): the disc faces the plane's normal.
TEST_F(Overlays, CursorDiscInAUvPanelFacesTheBlittedPlane) {
  model::MeshSurface plane;
  testing::flat_triangle(plane.source_mesh, 128.0f, 0.0f);
  // The source mesh keeps its x, y and z corner normals, so a disc oriented by the source would
  // tilt as in the previous test and fail the comparison.
  plane.source_mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  context.target_surface = &plane;
  context.content = model::ViewportSceneContent::Uv2d;
  cover(10, 20, {0.5f, 0.25f});
  context.pointer = {10.5f, 20.5f};
  ASSERT_TRUE(draw_tool_cursor(context));
  ASSERT_EQ(list().scene_params.size(), 1u);
  EXPECT_TRUE(same_record(list().scene_params[0], expected_disc({10, 20, 0}, {0, 0, 1}, 0.5f, 0xFFFFFFFFu)));
}

TEST_F(Overlays, CursorDiscShadeAndMisses) {
  cover(5, 5);
  struct Case {
    const char* name;
    model::Vec2f pointer;
    float value;
    bool in_stroke;
    bool added;
    std::uint32_t color;
  };
  // The shade fades all four channels together: 0.5 leaves half of 255, stored as 0x80 in each
  // byte. From 1 upwards the disc is transparent but still added, whereas the misses add no record
  // at all.
  const Case cases[] = {
      {"white at shade 0", {5.5f, 5.5f}, 0.0f, false, true, 0xFFFFFFFFu},
      {"transparent at shade 1", {5.5f, 5.5f}, 1.0f, false, true, 0u},
      {"transparent past 1", {5.5f, 5.5f}, 3.0f, false, true, 0u},
      {"grey between", {5.5f, 5.5f}, 0.5f, false, true, 0x80808080u},
      {"background pixel", {6.5f, 5.5f}, 0.0f, false, false, 0},
      {"negative index", {-1.0f, 0.0f}, 0.0f, false, false, 0},
      {"past the last pixel", {5.0f, float(kSize)}, 0.0f, false, false, 0},
      {"during a stroke", {5.5f, 5.5f}, 0.0f, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list().scene_params.clear();
    context.pointer = c.pointer;
    context.value = c.value;
    context.not_in_stroke = !c.in_stroke;
    EXPECT_EQ(draw_tool_cursor(context), c.added);
    ASSERT_EQ(list().scene_params.size(), c.added ? 1u : 0u);
    if (c.added) {
      EXPECT_EQ(list().scene_params[0].color, c.color);
    }
  }
  // A borrowed overlay is skipped.
  context.not_in_stroke = true;
  // This pixel has surface and drew a disc above, so the refusal below can only come from the held
  // borrow.
  context.pointer = {5.5f, 5.5f};
  auto held = view.overlay.borrow_mut();
  EXPECT_FALSE(draw_tool_cursor(context));
}

TEST_F(Overlays, CursorFollowsThePatternSnappedPosition) {
  // Surface everywhere lets both the raw and the snapped pointer hit, so the disc's position tells
  // which of them was used.
  cover_all();
  ToolState tool = make_tool_state(ToolVariant::PaintBrush);
  TracingPattern& pattern = tool.get<ToolVariant::PaintBrush>().tracing_pattern;
  pattern.enabled.value = true;
  pattern.shape.value = TracingPatternShape::Quads;
  pattern.scale.value = 16.0f;
  context.pointer = {20.3f, 27.6f};
  const model::Vec2f snapped = pattern.constrain_point(true, context.pointer[0], context.pointer[1]);
  // The guide moves the pointer to another pixel.
  ASSERT_TRUE(std::floor(snapped[0]) != std::floor(context.pointer[0]) ||
              std::floor(snapped[1]) != std::floor(context.pointer[1]));

  draw_tool_overlays(tool, context);
  ASSERT_EQ(list().scene_params.size(), 1u);
  // The snapped pixel is rounded down like any pointer. Normal x comes from cover's default
  // weights, and 0.25 is the first radius.
  EXPECT_TRUE(same_record(list().scene_params[0], expected_disc({std::floor(snapped[0]), std::floor(snapped[1]), 0},
                                                                {1, 0, 0}, 0.25f, 0xFFFFFFFFu)));
  EXPECT_FALSE(list().viewport_params.empty());  // the guides
}

TEST_F(Overlays, CursorToolsFollowTheToolNumbering) {
  cover_all();
  context.pointer = {8.5f, 8.5f};
  // The flag says whether the tool draws a cursor disc. Only scene records are counted, so shapes
  // a tool adds to the viewport list don't affect the result.
  const std::pair<ToolVariant, bool> cases[] = {
      {ToolVariant::SmoothBrush, true}, {ToolVariant::Stamp, true},       {ToolVariant::Decal, true},
      {ToolVariant::SmudgeBrush, true}, {ToolVariant::Gradient, false},   {ToolVariant::PixelPencil, false},
      {ToolVariant::Filter, false},     {ToolVariant::ShapeClip, false},  {ToolVariant::Sampler, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.first));
    list().scene_params.clear();
    draw_tool_overlays(make_tool_state(c.first), context);
    EXPECT_EQ(list().scene_params.size(), c.second ? 1u : 0u);
  }
}

TEST_F(Overlays, LassoOutlineNeedsThreePointsAndAStroke) {
  ToolState tool = make_tool_state(ToolVariant::ShapeClip);
  ViewportShape& shape = tool.get<ToolVariant::ShapeClip>().shape;
  // Each of the first two draws lacks one condition: here two points during a stroke, next three
  // points without a stroke. The third draw meets both.
  shape.lasso_points = {{1, 1}, {30, 1}};
  context.not_in_stroke = false;
  draw_tool_overlays(tool, context);
  EXPECT_TRUE(list().viewport_params.empty());

  shape.lasso_points.push_back({30, 30});
  context.not_in_stroke = true;
  draw_tool_overlays(tool, context);
  EXPECT_TRUE(list().viewport_params.empty());

  context.not_in_stroke = false;
  draw_tool_overlays(tool, context);
  // The list was never cleared, so a single record also confirms that the earlier draws added
  // nothing.
  ASSERT_EQ(list().viewport_params.size(), 1u);
  const ParamsData& outline = list().viewport_params[0];
  EXPECT_EQ(outline.draw_mode, draw_mode::kClosedPolyline);
  EXPECT_EQ(outline.vertex_count, 3u);
  EXPECT_EQ(outline.color, 0xFFFFFFFFu);
}

TEST_F(Overlays, SamplerShowsBothSwatchesOnlyInAStroke) {
  ToolState tool = make_tool_state(ToolVariant::Sampler);
  SamplerTool& sampler = tool.get<ToolVariant::Sampler>();
  sampler.previous_color = model::Color{1, 0, 0, 1};
  sampler.last_color = model::Color{0, 0, 1, 1};
  sampler.sampled = 1;
  context.pointer = {40, 50};
  draw_tool_overlays(tool, context);
  EXPECT_TRUE(list().viewport_params.empty());

  context.not_in_stroke = false;
  draw_tool_overlays(tool, context);
  // Two swatches of 64 checker cells and one colour square each.
  ASSERT_EQ(list().viewport_params.size(), 130u);
  // Within a swatch the cells come before the colour square, which puts the squares at 64 and 64 +
  // 65 = 129. The previous colour is on the left, the last one on the right.
  const ParamsData& left = list().viewport_params[64];
  const ParamsData& right = list().viewport_params[129];
  // Packed colours hold red in the lowest byte and alpha in the highest, so opaque red reads
  // 0xFF0000FF.
  EXPECT_EQ(left.color, 0xFF0000FFu);
  EXPECT_EQ(right.color, 0xFFFF0000u);
  EXPECT_NEAR(viewport_scale_x(left, kSize), 24.0f, 1e-4f);
}

TEST_F(Overlays, FastNavigationDropsToolOverlaysButKeepsTheStencil) {
  cover_all();
  ToolState tool = make_tool_state(ToolVariant::SmoothBrush);
  SmoothBrushTool& brush = tool.get<ToolVariant::SmoothBrush>();
  brush.influence.use_stencil.value = true;
  brush.slots.set_slot(AssetSlotKind::StencilInfluence, AssetEntry{{}, 7, AssetKind::GrayscaleImage});
  // The context sees its slots as const, so a changed copy replaces them.
  auto slots = std::make_shared<ToolSlotInputs>(*context.resolved_slots);
  auto stencil = std::make_shared<TextureResource>();
  stencil->width = 200;
  stencil->height = 100;
  slots->overlay_texture = stencil;
  // Half strength shows up as 0x80 in each byte of the image colour checked below.
  slots->global_tool_state[4] = 0.5f;
  context.resolved_slots = slots;
  context.pointer = {8.5f, 8.5f};
  view.view_zoom = 20.0f;

  draw_tool_and_stencil_overlays(tool, context);
  EXPECT_EQ(view.overlay.borrow()->images.params.size(), 1u);
  EXPECT_EQ(view.overlay.borrow()->images.params[0].color, 0x80808080u);
  EXPECT_EQ(list().scene_params.size(), 1u);

  view.overlay.borrow_mut()->images.clear();
  list().scene_params.clear();
  // This is what turns the second draw into the navigation case; the tool, pointer and stencil are
  // the same as in the first.
  view.clear_dirty_rects();
  draw_tool_and_stencil_overlays(tool, context);
  EXPECT_EQ(view.overlay.borrow()->images.params.size(), 1u);
  EXPECT_TRUE(list().scene_params.empty());
}

TEST_F(Overlays, StencilQuadKeepsTheImageAspectAroundTheViewCentre) {
  auto slots = std::make_shared<ToolSlotInputs>(*context.resolved_slots);
  auto stencil = std::make_shared<TextureResource>();
  stencil->width = 200;
  stencil->height = 100;
  slots->overlay_texture = stencil;
  context.resolved_slots = slots;
  view.view_zoom = 20.0f;
  view.view_offset = {4.0f, -2.0f};
  view.view_rotation = 1.5707964f;
  draw_stencil_overlay(context);
  ASSERT_EQ(view.overlay.borrow()->images.params.size(), 1u);
  // Back from clip space to panel pixels: the quad's centre and its turned sides.
  const auto& t = view.overlay.borrow()->images.params[0].transform;
  const auto to_px = [&](float u, float v) {
    // The matrix is stored by columns, with the translation in entries 12 and 13. Clip y points up
    // and panel y down, hence 1 - cy in the next line.
    const float cx = t[0] * u + t[4] * v + t[12], cy = t[1] * u + t[5] * v + t[13];
    return std::array<float, 2>{(cx + 1.0f) * kSize / 2.0f, (1.0f - cy) * kSize / 2.0f};
  };
  const auto centre = to_px(0.5f, 0.5f);
  // The offset moves the centre from (32, 32) to (36, 30), and the quarter turn leaves it there.
  EXPECT_NEAR(centre[0], kSize / 2.0f + 4.0f, 1e-3f);
  EXPECT_NEAR(centre[1], kSize / 2.0f - 2.0f, 1e-3f);
  const auto a = to_px(0, 0), b = to_px(1, 0);
  // The 2 is the image's aspect, 200 / 100, so a zoom of 20 makes the quad 40 px wide.
  EXPECT_NEAR(std::hypot(b[0] - a[0], b[1] - a[1]), 40.0f, 1e-3f);  // width = zoom × 2
  EXPECT_NEAR(b[0] - a[0], 0.0f, 1e-3f);                           // turned a quarter

  // A zero-sized image adds nothing; neither does a stroke.
  view.overlay.borrow_mut()->images.clear();
  // The slots share this texture, so the context sees the change without being rebuilt. The height
  // is restored before the stroke check, so that the stroke alone has to suppress the quad.
  stencil->height = 0;
  draw_stencil_overlay(context);
  stencil->height = 100;
  context.not_in_stroke = false;
  draw_stencil_overlay(context);
  EXPECT_TRUE(view.overlay.borrow()->images.params.empty());
}

// The symmetry gizmo, looking straight down the local z axis of a 500 px orthographic panel.
struct GizmoOverlay : Overlays {
  static constexpr std::int32_t kPanel = 500;
  SymmetryOverlayStyle style;
  ToolState tool = make_tool_state(ToolVariant::SymmetryOrigin);

  void SetUp() override {
    Overlays::SetUp();
    // Replaces the 64 px panel and makes every blit pixel background again, so no surface lies
    // under the pointer. The camera is the same, so what aim_panel_overlay stored in the list
    // still fits.
    setup_view(view, kPanel);
    style = symmetry_overlay_style(tool.get<ToolVariant::SymmetryOrigin>());
    // Starts on an axis, so the 4 expected later has to be written by the draw call.
    runtime.hovered_symmetry_axis = 0;
  }
  // The projected centre is (249.5, 249.5).
  std::vector<std::uint32_t> viewport_widths() {
    std::vector<std::uint32_t> out;
    for (const ParamsData& p : list().viewport_params) out.push_back(p.width);
    return out;
  }
};

TEST_F(GizmoOverlay, EdgeOnAxesAndRingsAreHidden) {
  context.pointer = {10, 10};  // over nothing
  draw_symmetry_origin_overlay(style, context);
  // Scene: centre disc, centre dot, the z ring and the view ring (x and y rings are edge-on).
  ASSERT_EQ(list().scene_params.size(), 4u);
  EXPECT_EQ(list().scene_params[2].color, style.axis_rings[2].color);
  EXPECT_EQ(list().scene_params[3].color, style.view_ring.color);
  // Viewport: the x and y lines, the x and y squares and the diagonal square (outline + fill);
  // the z line and square point at the viewer.
  ASSERT_EQ(list().viewport_params.size(), 8u);
  EXPECT_EQ(list().viewport_params[0].color, style.axis_lines[0].color);
  EXPECT_EQ(list().viewport_params[1].color, style.axis_lines[1].color);
  // After the two lines each square takes two records, outline then fill, so the fills are at 3, 5
  // and 7.
  EXPECT_EQ(list().viewport_params[3].color, style.axis_squares[0].color);
  EXPECT_EQ(list().viewport_params[5].color, style.axis_squares[1].color);
  EXPECT_EQ(list().viewport_params[7].color, style.diagonal_square.color);
  EXPECT_EQ(runtime.hovered_symmetry_axis, 4);  // no surface under the pointer
}

TEST_F(GizmoOverlay, SquaresWinOverLinesUnderThePointer) {
  // The diagonal square 20 px out sits 14.1 px from both axis lines, which start at the centre.
  style.diagonal_square.distance = 20.0f;
  // By default the x line starts 20 px out, beyond the 14.1 px at which the pointer sits along it,
  // so the lines are extended to the centre to be in reach.
  for (auto& line : style.axis_lines) line.from_distance = 0.0f;
  const float r = 20.0f * 0.70710677f;
  // About (263.6, 235.4), the middle of the diagonal square; y is subtracted because panel y grows
  // downwards.
  context.pointer = {249.5f + r, 249.5f - r};

  struct Case {
    bool squares_shown;
    std::uint32_t line_width;  // of the x line
    std::uint32_t diagonal_side;
  };
  // With the squares shown, the diagonal one takes the highlight at 14 px and the x line stays 4
  // wide. With them hidden, the x line gets it at 6, and the y line stays at 4 although it is just
  // as near.
  for (const Case c : {Case{true, 4, 14}, Case{false, 6, 0}}) {
    SCOPED_TRACE(c.squares_shown);
    view.overlay.borrow_mut()->draw_list.viewport_params.clear();
    style.squares_group_shown = c.squares_shown;
    draw_symmetry_origin_overlay(style, context);
    const auto& shapes = list().viewport_params;
    ASSERT_GE(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].width, c.line_width);
    EXPECT_EQ(shapes[1].width, 4u);  // only the first hovered member is highlighted
    if (c.squares_shown) {
      ASSERT_EQ(shapes.size(), 8u);
      EXPECT_NEAR(viewport_scale_x(shapes[7], kPanel), float(c.diagonal_side), 1e-3f);
      EXPECT_NEAR(viewport_scale_x(shapes[3], kPanel), 10.0f, 1e-3f);  // the x square stays small
    }
  }
}

TEST_F(GizmoOverlay, StrokeDrawsOnlyTheThreeAxesHalfTheLineStart) {
  context.not_in_stroke = false;
  draw_symmetry_origin_overlay(style, context);
  EXPECT_TRUE(list().viewport_params.empty());
  ASSERT_EQ(list().scene_params.size(), 3u);
  // Half of the x line's start, in world units: 0.5 × 20 px × 10 / 500.
  const float length = 0.5f * style.axis_lines[0].from_distance * 10.0f / kPanel;
  for (int k = 0; k < 3; ++k) {
    const ParamsData& axis = list().scene_params[k];
    EXPECT_EQ(axis.color, style.axis_lines[k].color);
    EXPECT_EQ(axis.draw_mode, draw_mode::kSegments);
    EXPECT_EQ(axis.depth_test_bias, -1.0f);
    // The segment's first vertex is its start and the next one its end, which must lie on axis k
    // alone.
    const ScenePoint& end = list().scene_vertices[axis.base_vertex + 1];
    const float got[3] = {end.x, end.y, end.z};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[j], j == k ? length : 0.0f, 1e-6f);
  }
}

TEST_F(GizmoOverlay, PlaneHighlightIsWrittenEvenWhenTheOverlayIsBusyAndOffDuringAPlaneDrag) {
  style.plane_drag = true;
  runtime.hovered_symmetry_axis = 1;
  {
    // Held only in this block: the draw call finds the overlay busy, yet must still update the
    // runtime. It is released before list() borrows the overlay below.
    auto held = view.overlay.borrow_mut();
    draw_symmetry_origin_overlay(style, context);
  }
  EXPECT_EQ(runtime.hovered_symmetry_axis, 4);
  EXPECT_TRUE(list().scene_params.empty());
}

}  // namespace
}  // namespace orvel
