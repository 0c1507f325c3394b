/*
 * Checks the shapes recorded over a panel while a modal drag, a hovering tool or a stroke is
 * active. The first tests call the drawing functions directly with a hand-made ModalRuntime and
 * compare the recorded parameters and vertices with worked numbers. The later ones use fixtures
 * that fill an EditorState, run update_viewport_modal and then inspect the panel's draw list.
 * Shapes are looked up by index, so the order in which they are added matters as much as their
 * number. Both fixtures prepare panel 0 in SetUp; the test body picks the modal or tool before it
 * updates.
 */
#include "overlay/viewport_modal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/state/interaction_modal.h"
#include "core/state/modal_drag.h"
#include "core/state/tool_preset.h"
#include "overlay/tool_overlays.h"
#include "overlay_test_support.h"

namespace orvel {
namespace {

using testing::setup_view;
using testing::viewport_scale_x;

// Fills in the two pointer positions and the kind and leaves every other field at its default, so
// a test that depends on start_flow, start_radius or panel_index sets it afterwards.
ModalRuntime modal_at(model::Vec2f start, model::Vec2f current, std::uint8_t kind) {
  ModalRuntime m;
  m.start = start;
  m.current = current;
  m.kind = kind;
  return m;
}

// The bar reaches 150 pixels times the flow to either side of the start, and 200 pixels of drag
// change the flow by one. From 0.5, dragging right by 100 gives 1.0 and a half length of 150;
// dragging up by 50 under Vertical gives 0.75 and 112.5. Since y grows downwards, a current y of
// 50 lies above the start at 100 and raises the flow.
TEST(FlowSlider, BarFollowsTheDragAlongTheTweakDirection) {
  using D = settings::ModalTweakDirection;
  struct Case {
    const char* name;
    D direction;
    model::Vec2f current;
    std::optional<float> bar_half;  // none: no bar
  };
  const Case cases[] = {
      {"right 100 fills it", D::Horizontal, {200, 100}, 150.0f},
      {"left 100 empties it", D::Horizontal, {0, 100}, std::nullopt},
      {"up 50 when vertical", D::Vertical, {100, 50}, 112.5f},
      {"sideways ignored when vertical", D::Vertical, {300, 100}, 75.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalRuntime m = modal_at({100, 100}, c.current, std::uint8_t(ModalKind::Flow));
    m.start_flow = 0.5f;
    ShapeDrawList list;
    draw_flow_slider(list, m, c.direction);
    // The shapes come as track, ticks, bar, caps. A flow of zero leaves the bar out, which makes
    // three and moves the caps to index 2; that is why the caps are read with back() and the bar
    // only when one is expected.
    ASSERT_EQ(list.viewport_params.size(), c.bar_half ? 4u : 3u);
    const ParamsData& track = list.viewport_params[0];
    EXPECT_EQ(track.color, kOverlayGrey);
    // All shapes share one vertex list, so base_vertex has to be added to reach a shape's own
    // points. The track spans 150 pixels to either side of the start: 100 - 150 = -50 and 100 +
    // 150 = 250.
    EXPECT_EQ(list.viewport_vertices[track.base_vertex].x, -50.0f);
    EXPECT_EQ(list.viewport_vertices[track.base_vertex + 1].x, 250.0f);
    EXPECT_EQ(list.viewport_params[1].vertex_count, 10u);  // five ticks
    const ParamsData& caps = list.viewport_params.back();
    EXPECT_EQ(caps.color, kOverlayWhite);
    EXPECT_EQ(caps.width, 6u);
    if (c.bar_half) {
      const ParamsData& bar = list.viewport_params[2];
      EXPECT_EQ(bar.color, kOverlayAccent);
      EXPECT_EQ(bar.width, 6u);
      EXPECT_EQ(bar.outline_width, 2u);
      EXPECT_FLOAT_EQ(list.viewport_vertices[bar.base_vertex].x, 100.0f - *c.bar_half);
      EXPECT_FLOAT_EQ(list.viewport_vertices[bar.base_vertex + 1].x, 100.0f + *c.bar_half);
    }
  }
}

TEST(RadiusIndicator, CirclesInPanelPixels) {
  struct Case {
    const char* name;
    model::ProjectionType projection;
    model::Vec3f forward;
    float start_px;
    float current_px;
  };
  const float fov = 1.0f;
  // Perspective, camera 5 in front of the origin (the point taken over empty space).
  const float persp = 0.5f * 500.0f / (5.0f * 2.0f * std::tan(fov / 2.0f));
  // Orthographic: a radius of 0.5 in a view 10 units high and 500 pixels tall gives 0.5 * 500 / 10
  // = 25. Perspective: at distance 5 the view is 5 * 2 * tan(0.5) = 5.46 units high, so the same
  // radius gives about 45.8. Facing away, the origin is behind the camera and both radii are zero,
  // yet both circles are still recorded.
  const Case cases[] = {
      {"orthographic size 10", model::ProjectionType::orthographic(10.0f), {0, 0, -1}, 25.0f, 50.0f},
      {"perspective at the origin", model::ProjectionType::perspective(fov), {0, 0, -1}, persp, 2.0f * persp},
      {"perspective facing away", model::ProjectionType::perspective(fov), {0, 0, 1}, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelViewState view;
    setup_view(view, 500);
    view.blit_camera.projection = c.projection;
    view.blit_camera.forward = c.forward;
    ModalRuntime m = modal_at({120, 130}, {140, 130}, std::uint8_t(ModalKind::Radius));
    m.start_radius = 0.5f;
    // The start radius comes from the modal and the current one from the last argument, so 0.5
    // against 1.0 makes the second circle twice the first. The pointer's 20 pixel movement has no
    // part in the expected sizes.
    draw_radius_indicator(view, nullptr, m, 1.0f);
    const auto& shapes = view.overlay.borrow()->draw_list.viewport_params;
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].draw_mode, draw_mode::kCircle);
    EXPECT_EQ(shapes[0].color, kOverlayGrey);
    EXPECT_EQ(shapes[0].width, 2u);
    EXPECT_EQ(shapes[0].outline_width, 0u);
    EXPECT_EQ(shapes[1].color, kOverlayAccent);
    EXPECT_EQ(shapes[1].width, 4u);
    EXPECT_EQ(shapes[1].outline_width, 2u);
    EXPECT_NEAR(viewport_scale_x(shapes[0], 500), c.start_px, 1e-3f);
    EXPECT_NEAR(viewport_scale_x(shapes[1], 500), c.current_px, 1e-3f);
  }
  PanelViewState empty;
  // A view that never went through setup_view has to give exactly zero, hence the comparison
  // without a tolerance.
  EXPECT_EQ(modal_pixel_radius(empty, nullptr, modal_at({0, 0}, {0, 0}, 0), 1.0f), 0.0f);
}

TEST(RadiusIndicator, PerspectiveUsesTheSurfacePointUnderTheStart) {
  PanelViewState view;
  setup_view(view, 100);
  view.blit_camera.projection = model::ProjectionType::perspective(1.0f);
  model::MeshSurface surface;
  testing::flat_triangle(surface.source_mesh, 16.0f, -5.0f);
  // Pixels are stored row by row, so this is column 20 of row 30 in a target 100 wide. The modal
  // starts at (20.5, 30.5), the centre of that same pixel, which is how the lookup finds the
  // triangle.
  view.tool_blit_targets[0].pixels[std::size_t(30 * 100 + 20)] = testing::flat_triangle_pixel(0, 0, 16.0f);
  const ModalRuntime m = modal_at({20.5f, 30.5f}, {20.5f, 30.5f}, 0);
  // d = 10: twice as far as the origin, half the pixels.
  EXPECT_NEAR(modal_pixel_radius(view, &surface, m, 1.0f), 100.0f / (10.0f * 2.0f * std::tan(0.5f)), 1e-4f);
  // Without the surface the blit drew, the origin stands in: d = 5.
  EXPECT_NEAR(modal_pixel_radius(view, nullptr, m, 1.0f), 100.0f / (5.0f * 2.0f * std::tan(0.5f)), 1e-4f);
}

TEST(ColorSampleIndicator, SwatchesOverCheckerboards) {
  ShapeDrawList list;
  list.viewport_width = 200;
  list.viewport_height = 200;
  draw_color_sample_indicator({1.2f, 0.5f, -0.1f, 1.0f}, {0, 0, 0, 0}, list, {100, 100});
  // Each half is a checkerboard of 64 cells followed by its swatch, 65 shapes in all. The left
  // swatch is therefore at index 64 and the right one at 64 + 65 = 129.
  ASSERT_EQ(list.viewport_params.size(), 130u);
  EXPECT_EQ(list.viewport_params[0].color, 0xFFC8C8C8u);  // cell (0, 0) light
  EXPECT_EQ(list.viewport_params[1].color, 0xFF323232u);
  // Channels are clamped to 0..1 before scaling, so 1.2 becomes 255 and -0.1 becomes 0, while 0.5
  // rounds up to 128. Red sits in the lowest byte and alpha in the highest.
  EXPECT_EQ(list.viewport_params[64].color, 0xFF0080FFu);  // 255, 128, 0, 255
  EXPECT_EQ(list.viewport_params[129].color, 0u);
  // The left swatch's corner at (76, 60), the right one's at (100, 60).
  const auto corner = [&](const ParamsData& p) {
    // Elements 12 and 13 are the translation of the column-by-column matrix, in clip space.
    // Undoing it for a 200 pixel viewport gives (t + 1) * 100 across; down the screen the sign
    // flips, so t[13] = 0.4 means y = 60.
    const auto& t = p.xform_projection;
    return std::array<float, 2>{(t[12] + 1.0f) * 100.0f, (1.0f - t[13]) * 100.0f};
  };
  EXPECT_NEAR(corner(list.viewport_params[64])[0], 76.0f, 1e-3f);
  EXPECT_NEAR(corner(list.viewport_params[64])[1], 60.0f, 1e-3f);
  EXPECT_NEAR(corner(list.viewport_params[129])[0], 100.0f, 1e-3f);
  EXPECT_EQ(pack_rgba8({1.2f, 0.5f, -0.1f, 1.0f}), 0xFF0080FFu);
}

// Runs update_viewport_modal against an editor whose panel 0 is 400 pixels in size and already
// holds one circle. Any test that counts shapes thereby also notices when old ones are kept.
struct ModalUpdate : ::testing::Test {
  EditorState editor{"orv", nullptr};

  void SetUp() override {
    // The view states are indexed like the layout's panels, so both lists must have the same
    // length before a panel is updated.
    if (editor.model.layout.panels.empty()) editor.model.layout.panels.emplace_back();
    editor.panel_view_states.resize(editor.model.layout.panels.size());
    setup_view(editor.panel_view_states[0], 400);
    // Last frame's shapes, to be replaced.
    editor.panel_view_states[0].overlay.borrow_mut()->draw_list.add_viewport_circle(1, 1, 1, {}, 1);
  }
  // Writes the record and the state straight into the editor, so a test can swap one modal for
  // another without ending the first.
  void start(ModalRuntime m) {
    editor.modal->record = m;
    editor.modal->state = InteractionModal::kAtPointer;
  }
  const ShapeDrawList& list() { return editor.panel_view_states[0].overlay.borrow()->draw_list; }
};

TEST_F(ModalUpdate, IndicatorReplacesLastFramesShapes) {
  ModalRuntime flow = modal_at({100, 100}, {200, 100}, std::uint8_t(ModalKind::Flow));
  flow.start_flow = 0.5f;
  start(flow);
  update_viewport_modal(editor, 0);
  // The drag is horizontal, so the flow is 1.0 or stays at 0.5 depending on the tweak direction.
  // Either way there is a bar, and the count is four; a leftover circle would make it five.
  ASSERT_EQ(list().viewport_params.size(), 4u);
  EXPECT_EQ(list().viewport_params[2].color, kOverlayAccent);

  ModalRuntime radius = modal_at({100, 100}, {100, 100}, std::uint8_t(ModalKind::Radius));
  radius.start_radius = 0.5f;
  // The second circle follows the tool's present radius, not the pointer, which has not moved
  // here. At 40 pixels per unit, 0.5 gives 20 and 1.0 gives 40.
  editor.global_tool_state.radius[0].value = 1.0f;
  start(radius);
  update_viewport_modal(editor, 0);
  ASSERT_EQ(list().viewport_params.size(), 2u);
  EXPECT_NEAR(viewport_scale_x(list().viewport_params[0], 400), 20.0f, 1e-3f);
  EXPECT_NEAR(viewport_scale_x(list().viewport_params[1], 400), 40.0f, 1e-3f);
}

TEST_F(ModalUpdate, IndicatorIsDrawnOnceWhateverOrderThePanelsUpdateIn) {
  editor.model.layout.panels.resize(2);
  editor.panel_view_states.resize(2);
  setup_view(editor.panel_view_states[1], 400);
  // Panel 1 gets a stale circle of its own, since SetUp seeds only panel 0.
  editor.panel_view_states[1].overlay.borrow_mut()->draw_list.add_viewport_circle(1, 1, 1, {}, 1);
  ModalRuntime radius = modal_at({100, 100}, {100, 100}, std::uint8_t(ModalKind::Radius));
  start(radius);
  update_viewport_modal(editor, 0);
  update_viewport_modal(editor, 1);
  // Updating panel 1 must neither clear panel 0's indicator nor add a second copy to it.
  EXPECT_EQ(list().viewport_params.size(), 2u);
  // The other panel shows neither the indicator nor last frame's shapes.
  EXPECT_TRUE(editor.panel_view_states[1].overlay.borrow()->draw_list.viewport_params.empty());
}

TEST_F(ModalUpdate, ModalsWithoutIndicatorAndMissingPanelsLeaveAnEmptyOverlay) {
  start(modal_at({0, 0}, {5, 5}, std::uint8_t(ModalKind::Pan)));
  update_viewport_modal(editor, 0);
  EXPECT_TRUE(list().viewport_params.empty());
  // Removing the old circle is a change too, so the list must be marked dirty even though nothing
  // new was added.
  EXPECT_TRUE(list().viewport_dirty);

  ModalRuntime elsewhere = modal_at({0, 0}, {5, 5}, std::uint8_t(ModalKind::Flow));
  // The modal now belongs to panel 7. Panel 0 must not draw it, and the call for panel 9 must
  // leave panel 0's list alone.
  elsewhere.panel_index = 7;
  start(elsewhere);
  update_viewport_modal(editor, 0);
  update_viewport_modal(editor, 9);
  EXPECT_TRUE(list().viewport_params.empty());
}

TEST_F(ModalUpdate, SampleColorShowsStartAndPickedColours) {
  model::ImageReference image;
  image.resolution = {2, 1};
  image.pixels = {{255, 0, 0, 255}, {0, 255, 0, 255}};
  image.position = {-100, -100};
  image.scale = 200.0f;
  editor.model.references.images.push_back(image);
  // A later reference whose pixels do not match its size is passed over.
  model::ImageReference broken = image;
  // Leaves one pixel for a 2 by 1 image. It lies exactly over the intact image, so the red
  // expected below can come only from the earlier reference.
  broken.pixels.pop_back();
  editor.model.references.images.push_back(broken);

  ModalRuntime pick = modal_at({10, 10}, {10, 10}, std::uint8_t(ModalKind::SampleColor));
  pick.paint_color = {0, 0, 1, 1};
  start(pick);
  update_viewport_modal(editor, 0);
  ASSERT_EQ(list().viewport_params.size(), 130u);
  // The left swatch holds the colour the modal started with, here blue, and the right one the
  // colour under the pointer.
  EXPECT_EQ(list().viewport_params[64].color, 0xFFFF0000u);
  EXPECT_EQ(list().viewport_params[129].color, 0xFF0000FFu);  // left column of the image: red

  editor.model.references.images.clear();
  update_viewport_modal(editor, 0);
  EXPECT_TRUE(list().viewport_params.empty());  // nothing under the pointer
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// One 3D panel over a surface of one triangle, a texture set with one layer and a smooth brush
// hovering over pixel (5, 5), where the tool blit found the triangle.
struct ToolOverlayUpdate : ::testing::Test {
  EditorState editor{"orv", nullptr};

  void SetUp() override {
    editor.model.layout.panels.assign(1, model::Panel{});
    editor.panel_view_states.resize(1);
    setup_view(editor.panel_view_states[0], 32);
    // Row 5, column 5 of a target 32 wide, matching the hover position (5.5, 5.5) at that pixel's
    // centre.
    editor.panel_view_states[0].tool_blit_targets[0].pixels[5 * 32 + 5] = ToolBlitPixel{{1, 0}, {}, 0};
    model::MeshSurface surface;
    surface.texture_set_idx = 0;
    surface.source_mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    editor.model.surfaces.surfaces.push_back(std::move(surface));
    editor.surface_runtimes.resize(1);
    editor.model.surfaces.active_surface_idx = 0;
    model::TextureSet set;
    set.layers.resize(1);
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
    use_tool(ToolVariant::SmoothBrush);
    editor.hovered_panel = HoveredPanel{0, 5.5f, 5.5f};
  }
  void use_tool(ToolVariant variant) {
    // Requested and selected tool share one preset, so the update sees no tool change pending.
    editor.requested_tool = make_shared_tool_preset(make_tool_state(variant), "tool");
    editor.selected_tool = editor.requested_tool;
  }
  // Counts scene shapes, where the brush cursor goes; modal indicators and the lasso are recorded
  // in viewport_params instead.
  std::size_t scene_shapes() { return editor.panel_view_states[0].overlay.borrow()->draw_list.scene_params.size(); }
};

TEST_F(ToolOverlayUpdate, HoveringToolDrawsItsCursorUnlessNavigatingOrElsewhere) {
  // The baseline of one cursor proves the setup works. Each condition is then broken by itself and
  // restored before the next, so every zero below has a single cause.
  update_viewport_modal(editor, 0);
  EXPECT_EQ(scene_shapes(), 1u);

  editor.panel_view_states[0].clear_dirty_rects();  // a fast navigation
  update_viewport_modal(editor, 0);
  EXPECT_EQ(scene_shapes(), 0u);
  editor.panel_view_states[0].init_dirty_rects();

  editor.hovered_panel = HoveredPanel{1, 5.5f, 5.5f};
  update_viewport_modal(editor, 0);
  EXPECT_EQ(scene_shapes(), 0u);
  editor.hovered_panel = HoveredPanel{0, 5.5f, 5.5f};

  editor.model.texture_sets[0].active_layer_idx.reset();
  update_viewport_modal(editor, 0);
  EXPECT_EQ(scene_shapes(), 0u);
}

TEST_F(ToolOverlayUpdate, StrokeDrawsWithItsOwnToolAndPointer) {
  ToolState lasso = make_tool_state(ToolVariant::ShapeClip);
  // Three points are enough for an outline, which is expected as one closed polyline. They are set
  // before the tool is moved into the stroke.
  lasso.get<ToolVariant::ShapeClip>().shape.lasso_points = {{1, 1}, {20, 1}, {20, 20}};
  ToolInteraction stroke{PointerRecord{{5.5f, 5.5f}, 0, 0.0f}, std::move(lasso), 0, 0, 0, 0};
  editor.modal->record = std::move(stroke);
  editor.modal->state = InteractionModal::kStroke;
  update_viewport_modal(editor, 0);
  const auto& shapes = editor.panel_view_states[0].overlay.borrow()->draw_list.viewport_params;
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].draw_mode, draw_mode::kClosedPolyline);
  EXPECT_EQ(scene_shapes(), 0u);  // the hovering smooth brush is not drawn

  // Without a current sample the stroke has no pointer position, and its outline must vanish
  // although the stroke is still active.
  editor.modal->interaction()->current_sample.reset();
  update_viewport_modal(editor, 0);
  EXPECT_TRUE(editor.panel_view_states[0].overlay.borrow()->draw_list.viewport_params.empty());
}

}  // namespace
}  // namespace orvel
