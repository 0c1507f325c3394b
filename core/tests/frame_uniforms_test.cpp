// The panel frame block: reversed-depth matrices, sizes and the per-content settings with
// the active tool's overlays.

#include "core/state/viewport/frame_uniforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

// Sits at the origin looking down -Z, so a point straight ahead at distance d is (0, 0, -d).
// depth_at depends on that placement.
model::Camera perspective_camera(float fov) {
  model::Camera c;
  c.position = {0, 0, 0};
  c.forward = {0, 0, -1};
  c.up = {0, 1, 0};
  c.near = 0.5f;
  c.far = 50.0f;
  c.projection = model::ProjectionType::perspective(fov);
  return c;
}

// Projects a point straight ahead and divides by w to get the depth that would be stored. It works
// for both projections: an orthographic matrix leaves w at 1, so the division changes nothing.
float depth_at(const FrameData& d, float distance) {
  const Vec4 p = mat4_mul_vec4(Mat4{d.view_proj}, {0, 0, -distance, 1});
  return p.z / p.w;
}

TEST(FrameUniforms, PerspectiveScaleAndReversedDepth) {
  const model::Panel panel;
  const float fov = std::numbers::pi_v<float> / 3.0f;
  const FrameData d = compute_frame_data(perspective_camera(fov), 800, 600, 1.0f, panel, {}, false);
  // A 60 degree vertical field gives 1 / tan(30°) = 1.7320508 for y. The x scale is that divided
  // by the aspect 800 / 600, which is 1.2990381.
  EXPECT_NEAR(d.view_proj[5], 1.7320508f, 1e-6f);
  EXPECT_NEAR(d.view_proj[0], 1.2990381f, 1e-6f);
  // Reversed depth: the near plane maps to 1 and the far plane to 0.
  EXPECT_NEAR(depth_at(d, 0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(depth_at(d, 50.0f), 0.0f, 1e-6f);
  EXPECT_EQ(d.size, (std::array<float, 4>{800, 600, 1.0f / 800, 1.0f / 600}));
  EXPECT_EQ(d.near, 0.5f);
  EXPECT_EQ(d.far, 50.0f);
  // The inverses undo their matrices.
  const Mat4 round = mat4_mul(Mat4{d.inv_view_proj}, Mat4{d.view_proj});
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(round.m[i], Mat4::identity().m[i], 1e-5f);

  // Height 0: aspect 1 and an infinite inverse height.
  const FrameData flat = compute_frame_data(perspective_camera(fov), 800, 0, 1.0f, panel, {}, false);
  EXPECT_FLOAT_EQ(flat.view_proj[0], flat.view_proj[5]);
  EXPECT_TRUE(std::isinf(flat.size[3]));

  // Orthographic: 2 / width and 2 / (width / aspect).
  model::Camera ortho = perspective_camera(fov);
  ortho.projection = model::ProjectionType::orthographic(4.0f);
  const FrameData o = compute_frame_data(ortho, 800, 400, 1.0f, panel, {}, false);
  // Width 4 gives 2 / 4 = 0.5 for x. The aspect 800 / 400 is 2, so the height is 4 / 2 = 2 and y
  // becomes 2 / 2 = 1.
  EXPECT_FLOAT_EQ(o.view_proj[0], 0.5f);
  EXPECT_FLOAT_EQ(o.view_proj[5], 1.0f);
  EXPECT_NEAR(depth_at(o, 0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(depth_at(o, 50.0f), 0.0f, 1e-6f);
}

TEST(FrameUniforms, DisplayScaleThemeAndFixedBytes) {
  const model::Panel panel;
  // Zero and negative scales fall back to 1, while a positive one passes through.
  for (auto [in, out] : {std::pair{0.0f, 1.0f}, {-2.0f, 1.0f}, {2.0f, 2.0f}})
    EXPECT_EQ(compute_frame_data(perspective_camera(1.0f), 8, 8, in, panel, {}, false).display_scale, out);
  const FrameData light = compute_frame_data(perspective_camera(1.0f), 8, 8, 1, panel, {}, true);
  const FrameData dark = compute_frame_data(perspective_camera(1.0f), 8, 8, 1, panel, {}, false);
  EXPECT_EQ(light.viewport.theme_background_color, (std::array<float, 3>{0.8f, 0.8f, 0.8f}));
  EXPECT_EQ(dark.viewport.theme_background_color, (std::array<float, 3>{0.15f, 0.15f, 0.15f}));
  // Reads the block as raw bytes, so a field that moves fails here even though access by name
  // still works. The three four-byte groups fill offsets 376 to 387.
  unsigned char bytes[400];
  std::memcpy(bytes, &light, 400);
  const unsigned char symmetry[12] = {190, 70, 70, 255, 85, 150, 80, 255, 75, 100, 190, 255};
  EXPECT_EQ(std::memcmp(bytes + 376, symmetry, 12), 0);
  for (int i : {296, 300, 388, 392, 396}) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(FrameUniforms, ContentSettings) {
  model::Panel panel;
  // Settings of both views are set on one panel, so each content kind below has to pick its own
  // and ignore the other's.
  panel.settings_3d.shading_mode.value = model::ShadingMode::Pbr;
  panel.settings_3d.hdri_intensity.value = 2.5f;
  panel.settings_3d.wireframe_opacity.value = 0.25f;
  panel.settings_2d.uv_padding_opacity.value = 0.75f;
  const model::Camera cam = perspective_camera(1.0f);

  const ViewportSettings s3 = compute_frame_data(cam, 8, 8, 1, panel, {}, false).viewport;
  EXPECT_EQ(s3.shading_mode, 2u);
  EXPECT_EQ(s3.environment_intensity, 2.5f);
  EXPECT_EQ(s3.wireframe_opacity, 0.25f);
  // The panel holds 0.75, but that belongs to the UV view and must not reach the 3D one.
  EXPECT_EQ(s3.uv_padding_opacity, 0.0f);

  panel.content = model::ViewportSceneContent::Uv2d;
  const ViewportSettings s2 = compute_frame_data(cam, 8, 8, 1, panel, {}, false).viewport;
  // The UV view ignores the Pbr mode chosen for 3D and takes fixed light and wireframe values;
  // only the padding opacity comes from the panel.
  EXPECT_EQ(s2.shading_mode, 0u);
  EXPECT_EQ(s2.light_intensity, 1.0f);
  EXPECT_EQ(s2.ambient_intensity, 0.3f);
  EXPECT_EQ(s2.wireframe_value, 0.1f);
  EXPECT_EQ(s2.wireframe_opacity, 0.4f);
  EXPECT_EQ(s2.uv_padding_opacity, 0.75f);

  panel.content = model::ViewportSceneContent::ReferenceBoard;
  const ViewportSettings sr = compute_frame_data(cam, 8, 8, 1, panel, {}, false).viewport;
  // The board takes neither the panel's 0.25 nor the UV view's 0.4.
  EXPECT_EQ(sr.wireframe_value, 0.0f);
  EXPECT_EQ(sr.wireframe_opacity, 1.0f);
  EXPECT_EQ(sr.roughness, 0.5f);
}

TEST(FrameUniforms, ActiveToolOverlays) {
  // The overlay values are separate bits: 1, 2 and 4. `forced` is a lower bound for the 3D
  // wireframe opacity: with the panel at 0.25, a forced 0 leaves 0.25 and a forced 1 gives 1.
  struct Case {
    ToolVariant variant;
    std::uint32_t overlays;
    float forced;
  } cases[] = {{ToolVariant::PaintBrush, 2, 0.0f},
               {ToolVariant::SymmetryOrigin, 4, 0.0f},
               {ToolVariant::PartialVisibility, 0, 1.0f},
               {ToolVariant::TriangleSelection, 1, 1.0f}};
  model::Panel panel;
  panel.settings_3d.wireframe_opacity.value = 0.25f;
  const model::Camera cam = perspective_camera(1.0f);
  for (const Case& c : cases) {
    const SharedToolPreset tool = make_shared_tool_preset(make_tool_state(c.variant), {});
    const ToolOverlayFlags flags = tool_overlay_flags(tool);
    EXPECT_EQ(flags.overlays, c.overlays) << int(c.variant);
    EXPECT_EQ(flags.forced_wireframe_opacity, c.forced) << int(c.variant);
    panel.content = model::ViewportSceneContent::Scene3d;
    EXPECT_EQ(compute_frame_data(cam, 8, 8, 1, panel, flags, false).viewport.wireframe_opacity,
              std::max(0.25f, c.forced));
    // The UV view keeps its own setting.
    panel.content = model::ViewportSceneContent::Uv2d;
    EXPECT_EQ(compute_frame_data(cam, 8, 8, 1, panel, flags, false).viewport.wireframe_opacity, 0.4f);
  }
  EXPECT_EQ(tool_overlay_flags(nullptr).overlays, 0u);
  // A tool being written is read as no tool, without waiting.
  const SharedToolPreset busy = make_shared_tool_preset(make_tool_state(ToolVariant::SymmetryOrigin), {});
  // The guard has to stay alive across the next call. This variant gave overlay 4 in the table
  // above, so 0 here comes from the held lock.
  auto held = busy->write();
  EXPECT_EQ(tool_overlay_flags(busy).overlays, 0u);
  // NaN loses the larger-of comparison.
  panel.content = model::ViewportSceneContent::Scene3d;
  panel.settings_3d.wireframe_opacity.value = NAN;
  // The argument order matters in such code: std::max(NAN, 1.0f) returns its first argument, NaN,
  // because the comparison is false.
  EXPECT_EQ(compute_frame_data(cam, 8, 8, 1, panel, {1, 1.0f}, false).viewport.wireframe_opacity, 1.0f);
}

}  // namespace
}  // namespace orvel
