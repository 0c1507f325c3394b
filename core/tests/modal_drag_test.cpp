/*
 * Drives modal drags through apply_modal_drag on an editor with at most one panel and checks the
 * state they leave behind. A ModalRuntime carries the pointer's start and current positions plus
 * the values held when the drag began, and results are computed from those start values rather
 * than accumulated. The radius and colour helpers are also called directly, to reach results that
 * are empty or clamped.
 */
#include "core/state/modal_drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"

namespace orvel {
namespace {

using Content = model::ViewportSceneContent;

class ModalDrag : public ::testing::Test {
 protected:
  // Replaces the model's panels and the view states together, because both lists are indexed by
  // the same panel number. The size is passed shifted left by 8 bits, so 200 pixels becomes 51200.
  void panel(Content content, int width, int height) {
    editor.model.layout.panels.assign(1, model::Panel{});
    editor.model.layout.panels[0].content = content;
    editor.panel_view_states.clear();
    editor.panel_view_states.resize(1);
    editor.panel_view_states[0].resize(width << 8, height << 8, 1.0f);
  }
  // Installs fresh settings each time, so nothing but the direction differs from the defaults.
  void direction(settings::ModalTweakDirection d) {
    editor.settings = std::make_shared<model::GuardedCell<settings::UserSettings>>();
    editor.settings->borrow_mut()->tool.modal_tweak_direction.value = d;
  }
  // The panel index keeps its default, which the tests rely on being panel 0.
  static ModalRuntime drag(ModalKind kind, model::Vec2f start, model::Vec2f current) {
    ModalRuntime r;
    r.kind = static_cast<std::uint8_t>(kind);
    r.start = start;
    r.current = current;
    return r;
  }
  bool apply(const ModalRuntime& r) { return apply_modal_drag(r.kind, editor, r); }

  EditorState editor{"orv", nullptr};
};

TEST_F(ModalDrag, FlowFollowsTheDragAlongTheChosenDirection) {
  struct Case {
    settings::ModalTweakDirection direction;
    model::Vec2f current;
    float flow;
  };
  using D = settings::ModalTweakDirection;
  // The expected values amount to 200 pixels for the full 0 to 1 range, with right and up as
  // positive: 50 px up gives 0.5 + 50 / 200 = 0.75.
  const Case cases[] = {
      {D::Horizontal, {200, 100}, 1.0f},  // +100 px right
      {D::Horizontal, {0, 100}, 0.0f},    // 100 px left
      {D::Horizontal, {100, 0}, 0.5f},    // vertical moves are ignored
      {D::Vertical, {100, 50}, 0.75f},    // 50 px up
      {D::Vertical, {300, 150}, 0.25f},   // 50 px down; x ignored
  };
  for (const Case& c : cases) {
    direction(c.direction);
    ModalRuntime r = drag(ModalKind::Flow, {100, 100}, c.current);
    r.start_flow = 0.5f;
    r.panel_index = 7;  // flow does not need a panel
    apply(r);
    EXPECT_FLOAT_EQ(editor.global_tool_state.flow.value, c.flow) << c.current[0] << ", " << c.current[1];
  }
}

TEST_F(ModalDrag, RadiusConvertsThroughThePanelsPixels) {
  panel(Content::Uv2d, 1000, 500);
  editor.model.layout.panels[0].camera_2d.camera.size = 2.0f;
  // Selects which radius slot the drag writes, here radius[1].
  editor.radius_mode = 1;
  ModalRuntime r = drag(ModalKind::Radius, {10, 10}, {60, 10});  // 0.1 is 50 px; +50 px
  r.start_radius = 0.1f;
  apply(r);
  EXPECT_FLOAT_EQ(editor.global_tool_state.radius[1].value, 0.2f);
  EXPECT_FLOAT_EQ(editor.global_tool_state.radius[0].value, 0.1f);  // other slots untouched

  r.current = {-990, 10};  // far below zero
  // 1000 px to the left would give 0.1 - 2.0 = -1.9, so the result stops at the smallest radius.
  EXPECT_FLOAT_EQ(*modal_radius_from_drag(editor, 0, r), 1e-4f);
  // There is no panel 1, hence no radius.
  EXPECT_FALSE(modal_radius_from_drag(editor, 1, r).has_value());
}

TEST_F(ModalDrag, PerspectiveRadiusUsesTheDepthOfTheSurfaceUnderTheStart) {
  panel(Content::Scene3d, 200, 100);
  model::Camera& camera = editor.model.layout.panels[0].camera_3d.camera;
  camera.position = {0, 0, 5};
  camera.forward = {0, 0, -1};
  // The start lies in column 3 of row 0, which is why pixels[3] is the blit entry changed below.
  ModalRuntime r = drag(ModalKind::Radius, {3.5f, 0.5f}, {3.5f, 0.5f});
  r.start_radius = 0.25f;
  // Without a tool blit the origin (depth 5) stands in; a zero drag keeps the radius.
  EXPECT_NEAR(*modal_radius_from_drag(editor, 0, r), 0.25f, 1e-6f);

  // The blit drew the active surface, whose UV (0, 0) lies at (0, 0, 8): behind the camera.
  model::MeshSurface surface;
  surface.source_mesh.positions = {{0, 0, 8}, {1, 0, 8}, {0, 1, 8}};
  surface.source_mesh.indices = {0, 1, 2};
  surface.source_mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
  editor.model.surfaces.surfaces.push_back(std::move(surface));
  // Keeps one runtime entry per surface in the model.
  editor.surface_runtimes.resize(1);
  editor.model.surfaces.active_surface_idx = 0;
  // The blit has the panel's 200 x 100 size, so the start position finds its pixel by row and
  // column.
  ToolBlitView blit = ToolBlitView::fresh(200, 100);
  blit.pixels.resize(200 * 100);
  editor.panel_view_states[0].tool_blit_targets.push_back(blit);
  // The camera sits at z = 5 looking towards -z, so a point at z = 8 has no usable depth and the
  // radius falls to its minimum instead of staying at 0.25.
  EXPECT_FLOAT_EQ(*modal_radius_from_drag(editor, 0, r), 1e-4f);

  editor.panel_view_states[0].tool_blit_targets[0].pixels[3].triangle = ToolBlitPixel::kNoSurface;
  EXPECT_NEAR(*modal_radius_from_drag(editor, 0, r), 0.25f, 1e-6f);  // off the surface: origin again
}

TEST_F(ModalDrag, PanAndRotateZoomWorkFromTheStartView) {
  panel(Content::Uv2d, 200, 100);
  ModalRuntime pan = drag(ModalKind::Pan, {10, 10}, {25, 5});
  // The start view holds offset x, offset y, rotation and zoom. The drag of (15, -5) is added to
  // the offset (1, 2), giving (16, -3).
  pan.view = {1, 2, 0, 200};
  apply(pan);
  EXPECT_FLOAT_EQ(editor.panel_view_states[0].view_offset.x, 16.0f);
  EXPECT_FLOAT_EQ(editor.panel_view_states[0].view_offset.y, -3.0f);

  // Pivot at the view offset plus the panel's centre: (100, 50).
  ModalRuntime turn = drag(ModalKind::RotateZoom, {110, 50}, {100, 70});
  turn.view = {0, 0, 0.5f, 4};
  apply(turn);
  const PanelViewState& view = editor.panel_view_states[0];
  EXPECT_NEAR(view.view_rotation, 0.5f + std::numbers::pi_v<float> / 2, 1e-5f);
  EXPECT_FLOAT_EQ(view.view_zoom, 8.0f);

  turn.current = {101, 50};  // towards the pivot: 0.1 x 4 stops at 1
  apply(turn);
  EXPECT_FLOAT_EQ(editor.panel_view_states[0].view_zoom, 1.0f);

  turn.start = {100, 50};  // on the pivot
  turn.current = {100.5f, 50};
  apply(turn);
  // The zero start distance is raised to 0.001, which avoids a division by zero: 0.5 / 0.001 * 4 =
  // 2000. The factor 4 comes from the start view, not from the zoom of 1 left by the previous
  // step.
  EXPECT_FLOAT_EQ(editor.panel_view_states[0].view_zoom, 0.5f / 0.001f * 4);

  turn.panel_index = 3;
  apply(turn);  // no such panel: nothing happens
  EXPECT_FLOAT_EQ(editor.panel_view_states[0].view_zoom, 2000.0f);
}

TEST_F(ModalDrag, PickSurfacePicksOnlyAtItsFirstStepAndOnlyIn3d) {
  panel(Content::Scene3d, 100, 100);
  ModalRuntime r = drag(ModalKind::PickSurface, {50, 50}, {50, 50});
  EXPECT_TRUE(apply(r));
  r.updated = true;
  EXPECT_FALSE(apply(r));
  // Set back to a first step, so that the next two refusals come from the panel's content and the
  // missing panel.
  r.updated = false;
  editor.model.layout.panels[0].content = Content::Uv2d;
  EXPECT_FALSE(apply(r));
  r.panel_index = 4;
  EXPECT_FALSE(apply(r));
}

// `position` is the top-left corner on the board and `scale` the board units covered by one image
// pixel: 2 x 2 pixels at scale 5 span 10 units.
model::ImageReference image(model::Vec2f position, float scale, std::uint32_t w, std::uint32_t h,
                            std::vector<model::U8Color> pixels) {
  model::ImageReference out;
  out.position = position;
  out.scale = scale;
  out.resolution = {w, h};
  out.pixels = std::move(pixels);
  return out;
}

TEST_F(ModalDrag, SampleColorReadsTheTopmostVisibleReference) {
  // A 100 x 100 board pixel spans 0.1 units; the view covers -5..5 both ways.
  panel(Content::ReferenceBoard, 100, 100);
  auto& images = editor.model.references.images;
  // 2 x 2 over the whole view, top row first: red, green / blue, white.
  images.push_back(image({-5, -5}, 5, 2, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}));
  // Pixel 25 maps to -5 + 2.5 = -2.5 on the board, which is (-2.5 + 5) / 5 = 0.5 image pixels in,
  // so column and row 0. In the packed word red is the lowest byte and alpha the highest.
  EXPECT_EQ(pack_rgba8(*sample_reference_color(editor, 0, 25, 25)), 0xFF0000FFu);  // top left
  EXPECT_EQ(pack_rgba8(*sample_reference_color(editor, 0, 75, 75)), 0xFFFFFFFFu);  // bottom right

  images.push_back(image({-5, -5}, 10, 1, 1, {{0, 0, 0, 0}}));  // later: on top, transparent
  images.back().name = "top";
  const auto sampled = sample_reference_color(editor, 0, 25, 25);
  ASSERT_TRUE(sampled);
  // A fully transparent pixel still counts as a hit; the sample does not fall through to the red
  // below.
  EXPECT_EQ(pack_rgba8(*sampled), 0u);

  images.back().visible = false;
  EXPECT_EQ(pack_rgba8(*sample_reference_color(editor, 0, 25, 25)), 0xFF0000FFu);
  images.back().visible = true;
  images.back().pixels.clear();  // pixels not matching the resolution are never read
  EXPECT_EQ(pack_rgba8(*sample_reference_color(editor, 0, 25, 25)), 0xFF0000FFu);

  images.resize(1);
  // Moves the remaining image out of the view, so no reference lies under the pointer.
  images[0].position = {100, 100};
  EXPECT_FALSE(sample_reference_color(editor, 0, 25, 25).has_value());
  EXPECT_FALSE(sample_reference_color(editor, 2, 25, 25).has_value());
}

TEST_F(ModalDrag, SampleColorWritesThePrimaryOfTheFirstColourDomain) {
  panel(Content::ReferenceBoard, 100, 100);
  editor.model.domains.mask.usage = model::DomainUsage::LayerMask;
  // The mask and the roughness domain come before the albedo one and must be passed over.
  editor.model.domains.custom.resize(2);
  editor.model.domains.custom[0].usage = model::DomainUsage::Roughness;
  editor.model.domains.custom[1].usage = model::DomainUsage::Albedo;
  editor.model.references.images.push_back(image({-5, -5}, 10, 1, 1, {{0, 0, 0, 0}}));

  ModalRuntime r = drag(ModalKind::SampleColor, {50, 50}, {50, 50});
  const model::PickedColor roughness = editor.model.domains.custom[0].paint_color.borrow()->primary.value;
  // A non-zero start value makes it visible that sampling black resets the hsv as well as the
  // rgba.
  editor.model.domains.custom[1].paint_color.borrow_mut()->primary.value.hsv = {0.5f, 0.5f, 0.5f};
  apply(r);
  const model::PickedColor transparent = editor.model.domains.custom[1].paint_color.borrow()->primary.value;
  EXPECT_EQ(transparent.rgba, (model::Color{0, 0, 0, 0}));
  EXPECT_EQ(transparent.hsv, (model::Vec3f{0, 0, 0}));

  editor.model.references.images[0].pixels[0] = {0, 128, 0, 255};
  apply(r);
  const model::PickedColor green = editor.model.domains.custom[1].paint_color.borrow()->primary.value;
  EXPECT_FLOAT_EQ(green.rgba.g, 128 / 255.0f);
  // Pure green has a hue of one third of the circle and full saturation, whatever its brightness.
  EXPECT_NEAR(green.hsv[0], 1.0f / 3.0f, 1e-6f);
  EXPECT_FLOAT_EQ(green.hsv[1], 1.0f);
  // The roughness colour copied before the first sample must survive both of them.
  EXPECT_EQ(editor.model.domains.custom[0].paint_color.borrow()->primary.value, roughness);
}

TEST(PackRgba8, ClampsAndRoundsEachChannel) {
  // 0.5 * 255 = 127.5 rounds up to 128, while 1.2 and -0.1 are clamped to 255 and 0 before
  // packing.
  EXPECT_EQ(pack_rgba8({1.2f, 0.5f, -0.1f, 1.0f}), 255u | 128u << 8 | 0u << 16 | 255u << 24);
  // NaN has to become 0 explicitly, as converting it to an integer is undefined.
  EXPECT_EQ(pack_rgba8({NAN, 0, 0, 0}), 0u);
}

}  // namespace
}  // namespace orvel
