/*
 * Builds the per-panel frame uniforms from the camera, the panel's settings and the active tool,
 * and uploads them. upload_viewport_uniforms drives the rest: it creates the GPU resources on
 * first use, has compute_frame_data fill a FrameData from the view's blit_camera and render size,
 * sends it to the buffer and keeps a CPU copy. The blit_camera and render size must therefore be
 * current before the call.
 */
#include "core/state/viewport/frame_uniforms.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "core/state/panel_view_state.h"
#include "gpu/gpu_resources.h"
#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

Vec3 vec(const model::Vec3f& v) { return {v[0], v[1], v[2]}; }
// Needs a non-zero vector; a zero length would give NaN components.
Vec3 unit(Vec3 v) { return v * (1.0f / std::sqrt(v.length_squared())); }

// Builds a right-handed view matrix in which the camera looks down -z. `forward` must be non-zero
// and not parallel to `up`, or the side vector has no length to normalise.
Mat4 look_at(const model::Camera& camera) {
  const Vec3 eye = vec(camera.position);
  const Vec3 f = unit((eye + vec(camera.forward)) - eye);
  const Vec3 s = unit(f.cross(vec(camera.up)));
  // Already of unit length, because s and f are perpendicular unit vectors.
  const Vec3 u = s.cross(f);
  return mat4_from_columns({s.x, u.x, -f.x, 0}, {s.y, u.y, -f.y, 0}, {s.z, u.z, -f.z, 0},
                           {-s.dot(eye), -u.dot(eye), f.dot(eye), 1});
}

// Depth is reversed in both branches: the near plane maps to 1 and the far plane to 0, so depth
// tests and clears must follow that convention. `near` and `far` must differ.
Mat4 projection(const model::Camera& camera, float aspect) {
  const float n = camera.near, f = camera.far;
  const float value = camera.projection.parameter();
  if (camera.projection.is_perspective()) {
    // `value` is the vertical field of view in radians, and h is the cotangent of its half. At z =
    // -n the depth is (n * f - n * n) / (f - n) / n = 1.
    const float h = std::cos(value / 2.0f) / std::sin(value / 2.0f);
    return mat4_from_columns({h / aspect, 0, 0, 0}, {0, h, 0, 0}, {0, 0, n / (f - n), -1},
                             {0, 0, n * f / (f - n), 0});
  }
  // Here `value` is the width of the view: 4 at aspect 2 gives height 2 and scales of 0.5 and 1.
  const float height = value / aspect;
  return mat4_from_columns({2.0f / value, 0, 0, 0}, {0, 2.0f / height, 0, 0}, {0, 0, 1.0f / (f - n), 0},
                           {0, 0, f / (f - n), 1});
}

std::array<float, 3> rgb(const model::Color& c) { return {c.r, c.g, c.b}; }

// The larger of two opacities; NaN loses.
float larger(float a, float b) {
  // std::max alone would return a NaN held in `a`, since comparisons with NaN are false.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

// Having no tool, or a tool that is locked at the moment, yields default flags rather than the
// selection overlay of the default case. The second value is a minimum wireframe opacity, which
// compute_frame_data applies to 3D scenes only.
ToolOverlayFlags tool_overlay_flags(const SharedToolPreset& active_tool) {
  if (!active_tool) return {};
  auto guard = active_tool->try_read();
  if (!guard) return {};
  switch (tool_kind((*guard)->tool)) {
    case ToolKind::SymmetryOrigin: return {ViewportSettings::kSymmetryOverlay, 0.0f};
    case ToolKind::PartialVisibility: return {0, 1.0f};
    case ToolKind::TriangleSelection: return {ViewportSettings::kSelectionActive, 1.0f};
    default: return {ViewportSettings::kSelectionOverlay, 0.0f};
  }
}

FrameData compute_frame_data(const model::Camera& camera, std::int32_t width, std::int32_t height,
                             float display_scale, const model::Panel& panel,
                             const ToolOverlayFlags& tool, bool light_theme) {
  const float w = float(width), h = float(height);
  // Avoids a division by zero in the projection when the panel has no height.
  const float aspect = height == 0 ? 1.0f : w / h;
  const Mat4 view = look_at(camera);
  // With column vectors the view applies first and the projection second, so the operands cannot
  // be swapped.
  const Mat4 view_proj = mat4_mul(projection(camera, aspect), view);
  FrameData d;
  d.view_proj = view_proj.m;
  d.inv_view_proj = mat4_inverse(view_proj).m;
  d.view = view.m;
  d.inv_view = mat4_inverse(view).m;
  d.size = {w, h, 1.0f / w, 1.0f / h};
  d.camera_position = {camera.position[0], camera.position[1], camera.position[2]};
  d.near = camera.near;
  d.far = camera.far;
  // The comparison also turns a NaN scale into 1.
  d.display_scale = display_scale > 0.0f ? display_scale : 1.0f;

  ViewportSettings& v = d.viewport;
  const float grey = light_theme ? 0.8f : 0.15f;
  v.theme_background_color = {grey, grey, grey};
  v.symm_color_x = kSymmetryColorX;
  v.symm_color_y = kSymmetryColorY;
  v.symm_color_z = kSymmetryColorZ;
  v.overlays = tool.overlays;
  // Starting values for the lighting: Scene3d replaces all five from its settings, while the other
  // content kinds keep them.
  v.light_intensity = 1.0f;
  v.ambient_intensity = 0.3f;
  v.specular = 0.5f;
  v.roughness = 0.5f;
  v.environment_intensity = 1.0f;
  switch (panel.content) {
    case model::ViewportSceneContent::Scene3d: {
      const model::Scene3dPanelSettings& s = panel.settings_3d;
      v.background_color = rgb(s.background_color.value);
      v.shading_mode = std::uint32_t(s.shading_mode.value);
      v.background_mode = std::uint32_t(s.background.value);
      v.light_intensity = s.shaded_light_intensity.value;
      v.ambient_intensity = s.shaded_ambient_intensity.value;
      v.specular = s.shaded_specular.value;
      v.roughness = s.shaded_roughness.value;
      v.light_anchor = std::uint32_t(s.light_anchor.value);
      v.environment_intensity = s.hdri_intensity.value;
      v.wireframe_value = s.wireframe_value.value;
      // A tool that forces opacity 1 shows the wireframe even if the panel setting is 0; the
      // setting itself is not changed.
      v.wireframe_opacity = larger(s.wireframe_opacity.value, tool.forced_wireframe_opacity);
      break;
    }
    case model::ViewportSceneContent::Uv2d: {
      const model::Scene2dPanelSettings& s = panel.settings_2d;
      v.background_color = rgb(s.background_color.value);
      v.background_mode = std::uint32_t(s.background.value);
      v.wireframe_value = s.uv_wire_value.value;
      v.wireframe_opacity = s.uv_wire_opacity.value;
      v.uv_padding_opacity = s.uv_padding_opacity.value;
      break;
    }
    default: {
      const model::ReferenceBoardPanelSettings& s = panel.settings_reference_board;
      v.background_color = rgb(s.background_color.value);
      v.background_mode = std::uint32_t(s.background.value);
      v.wireframe_opacity = 1.0f;
      break;
    }
  }
  return d;
}

void upload_viewport_uniforms(PanelViewState& view, const model::Panel& panel,
                              const SharedToolPreset& active_tool, bool light_theme,
                              GpuResources& gpu, const webgpu::CommandEncoder& encoder) {
  std::optional<ViewportUniformCell::RefMut> borrowed = view.uniform_resources.try_borrow_mut();
  // The panel keeps its earlier uniforms for this frame, and the next call tries again.
  if (!borrowed) {
    std::fputs("Failed to borrow uniform resources\n", stderr);
    return;
  }
  std::optional<ViewportFrameData>& slot = **borrowed;
  if (!slot) slot = create_viewport_uniform_resources(gpu);
  const FrameData data = compute_frame_data(view.blit_camera, view.render_size[0], view.render_size[1],
                                            view.display_scale, panel, tool_overlay_flags(active_tool),
                                            light_theme);
  // The struct is sent as raw bytes, so its field order and padding are the buffer layout. Any
  // change to FrameData has to be matched by the shaders that read it.
  upload_padded_buffer(gpu, encoder, slot->frame_buffer.get(), 0, std::as_bytes(std::span(&data, 1)));
  slot->frame_data = data;
}

}  // namespace orvel
