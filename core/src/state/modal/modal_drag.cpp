/*
 * Turns the pointer positions of a running modal into changes of tool settings, panel views or
 * paint colours. apply_modal_drag is the entry point and picks the action by kind. Drags are
 * computed from the values saved at the start plus the whole distance moved, not added up step by
 * step, so applying the same sample twice gives the same result. The radius and colour helpers
 * take a const editor and return a value, which the entry point then stores.
 */
#include "core/state/modal_drag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "camera/camera_math.h"
#include "core/model/picked_color.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/viewport/surface_pick.h"
#include "core/state/viewport/tool_blit.h"

namespace orvel {

namespace {

// Without settings, drags count as horizontal.
bool vertical_drags(const EditorState& editor) {
  return editor.settings &&
         editor.settings->borrow()->tool.modal_tweak_direction.value == settings::ModalTweakDirection::Vertical;
}

// Upward drags grow the value when dragging vertically (y grows downwards).
float drag_delta(const EditorState& editor, const ModalRuntime& r) {
  return vertical_drags(editor) ? -(r.current[1] - r.start[1]) : r.current[0] - r.start[0];
}

// View depth of `p` seen by a perspective camera; none when the camera is degenerate or the
// point lies behind it.
std::optional<float> view_depth(const model::Camera& camera, Vec3 p) {
  const Vec3 f = model::view_basis(camera).forward;
  if (f.length_squared() < 1e-6f) return std::nullopt;
  const Vec3 eye{camera.position[0], camera.position[1], camera.position[2]};
  const float d = f.dot(p - eye);
  // Written as a negated test so that a NaN depth is refused along with zero and negative ones.
  if (!(d > 0.0f)) return std::nullopt;
  return d;
}

// Writes at most one domain: the mask if its usage is Color or Albedo, otherwise the first custom
// domain that qualifies. With no match the sample is dropped.
void write_sampled_color(EditorState& editor, const model::Color& sampled) {
  model::DomainContainer& domains = editor.model.domains;
  const auto write = [&](model::Domain& domain) {
    if (domain.usage != model::DomainUsage::Color && domain.usage != model::DomainUsage::Albedo) return false;
    auto cell = domain.paint_color.borrow_mut();
    cell->primary.value = model::build_picked_color_from_rgba(sampled);
    return true;
  };
  if (write(domains.mask)) return;
  for (model::Domain& domain : domains.custom)
    if (write(domain)) return;
}

}  // namespace

// Converts the starting radius to pixels, adds the drag in pixels and converts back, so the radius
// follows the pointer at any zoom. In an orthographic view 800 pixels wide with view size 4,
// radius 0.5 is 100 pixels; a drag of 40 makes 140, which is 0.7.
std::optional<float> modal_radius_from_drag(const EditorState& editor, std::size_t panel,
                                            const ModalRuntime& runtime) {
  if (panel >= editor.model.layout.panels.size() || panel >= editor.panel_view_states.size()) return std::nullopt;
  const PanelViewState& view = editor.panel_view_states[panel];
  const model::Camera camera = panel_blit_camera(editor.model.layout.panels[panel]);
  // The origin stands in when nothing is known under the start.
  const Vec3 p = tool_blit_point_under(view, tool_blit_surface(editor, editor.model.layout.panels[panel].content).surface,
                                       runtime.start[0], runtime.start[1])
                     .value_or(Vec3{});

  const float width = static_cast<float>(view.render_size[0]);
  const float height = static_cast<float>(view.render_size[1]);
  const float aspect = height == 0.0f ? 1.0f : width / height;
  const bool perspective = camera.projection.is_perspective();
  const float parameter = camera.projection.parameter();  // field of view or view size
  const std::optional<float> depth = perspective ? view_depth(camera, p) : std::nullopt;
  // Visible width at depth 1, taking the parameter as a vertical angle in radians. With a right
  // angle and aspect 1 it is 2, so at depth 3 the view is 6 units wide.
  const float frustum = aspect * std::tan(parameter / 2.0f) * 2.0f;

  float r = 0.0f;
  if (width >= 1.0f) {
    if (!perspective) {
      r = runtime.start_radius * width / parameter;
    } else if (depth) {
      r = runtime.start_radius * width / (*depth * frustum);
    }
  }
  const float n = r + drag_delta(editor, runtime);
  float value = 0.0f;
  if (width >= 1.0f) {
    if (!perspective) {
      value = n * parameter / width;
    } else if (depth) {
      // The two 0.01 factors cancel apart from rounding, which makes this the inverse of the
      // conversion to pixels above.
      value = n * ((*depth / 0.01f) * (frustum * 0.01f)) / width;
    }
  }
  // Dragging below zero ends at this floor, and so does a view narrower than one pixel or a point
  // without a usable depth; the result is then the minimum, not none.
  return std::max(value, 1e-4f);
}

// Maps the pixel onto the reference board and searches the images from last to first, so where
// several overlap the last in the list wins. Its colour is returned with its own alpha, without
// blending in what lies beneath.
std::optional<model::Color> sample_reference_color(const EditorState& editor, std::size_t panel, float x,
                                                   float y) {
  if (panel >= editor.model.layout.panels.size() || panel >= editor.panel_view_states.size()) return std::nullopt;
  const auto size = editor.panel_view_states[panel].render_size;
  const model::Camera camera = panel_blit_camera(editor.model.layout.panels[panel]);
  // Negative sizes become 0 first; cast directly, -1 would turn into 4294967295.
  const Vec3 q = model::ray_origin_at_pixel(camera, static_cast<std::uint32_t>(std::max(size[0], 0)),
                                            static_cast<std::uint32_t>(std::max(size[1], 0)), x, y);
  const auto& images = editor.model.references.images;
  for (std::size_t i = images.size(); i-- > 0;) {
    const model::ImageReference& image = images[i];
    const std::uint64_t w = image.resolution[0], h = image.resolution[1];
    // A pixel list that does not hold the resolution cannot be indexed by it.
    if (!image.visible || w == 0 || h == 0 || image.pixels.size() != w * h) continue;
    const float s = image.scale;
    const float px = image.position[0], py = image.position[1];
    // The far edges are excluded, so neighbouring images do not share a border. A scale of zero or
    // less leaves an empty range and is skipped here, which keeps the divisions below from
    // dividing by zero.
    if (!(q.x >= px && q.x < px + s * static_cast<float>(w) && q.y >= py && q.y < py + s * static_cast<float>(h)))
      continue;
    // Rounding in the division can land exactly on w at the right edge, hence the clamp; the row
    // gets the same one when it is used.
    const std::uint64_t column = std::min<std::uint64_t>(w - 1, static_cast<std::uint64_t>((q.x - px) / s));
    // Counted from the bottom: with h 4, w 10 and s 0.5, a point 0.3 above the lower edge is in
    // row 0, which is stored row 3, so column 2 reads index 32.
    const std::uint64_t row = static_cast<std::uint64_t>((q.y - py) / s);
    // Rows are stored top row first while the board's y grows upwards.
    const model::U8Color& c = image.pixels[column + w * (h - 1 - std::min(h - 1, row))];
    return model::Color{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
  }
  return std::nullopt;
}

// Red goes into the lowest byte and alpha into the highest: (1, 0.5, 0, 1) packs to 0xFF0080FF, as
// 127.5 rounds up to 128.
std::uint32_t pack_rgba8(const model::Color& color) {
  const auto byte = [](float v) {
    const float c = std::clamp(v, 0.0f, 1.0f);  // NaN stays NaN and packs as 0 below
    const float r = std::round(c * 255.0f);
    return r >= 0.0f ? static_cast<std::uint32_t>(std::min(r, 255.0f)) : 0u;
  };
  return byte(color.r) | byte(color.g) << 8 | byte(color.b) << 16 | byte(color.a) << 24;
}

// The result is that of the surface pick; the other kinds, and a value matching no kind, give
// false even when they changed something.
bool apply_modal_drag(std::uint8_t kind, EditorState& editor, const ModalRuntime& runtime) {
  const std::size_t panel = runtime.panel_index;
  switch (static_cast<ModalKind>(kind)) {
    case ModalKind::Radius: {
      const std::optional<float> radius = modal_radius_from_drag(editor, panel, runtime);
      auto& slots = editor.global_tool_state.radius;
      if (radius && editor.radius_mode < slots.size()) slots[editor.radius_mode].value = *radius;
      return false;
    }
    case ModalKind::Flow:
      // 200 pixels cover the full range: from 0.5, a drag of 40 gives 0.7.
      editor.global_tool_state.flow.value = std::clamp(runtime.start_flow + drag_delta(editor, runtime) / 200.0f, 0.0f, 1.0f);
      return false;
    case ModalKind::Pan: {
      if (panel >= editor.panel_view_states.size()) return false;
      PanelViewState& view = editor.panel_view_states[panel];
      // Follows both axes whatever the tweak direction setting says.
      view.view_offset = {runtime.view[0] + (runtime.current[0] - runtime.start[0]),
                          runtime.view[1] + (runtime.current[1] - runtime.start[1])};
      return false;
    }
    case ModalKind::RotateZoom: {
      if (panel >= editor.panel_view_states.size()) return false;
      PanelViewState& view = editor.panel_view_states[panel];
      const float cx = runtime.view[0] + static_cast<float>(view.render_size[0]) * 0.5f;
      const float cy = runtime.view[1] + static_cast<float>(view.render_size[1]) * 0.5f;
      const float sx = runtime.start[0] - cx, sy = runtime.start[1] - cy;
      const float tx = runtime.current[0] - cx, ty = runtime.current[1] - cy;
      // atan2 of cross and dot product gives the signed angle from the start direction to the
      // current one: from (100, 0) to (0, 100) it is a quarter turn, added to the rotation at the
      // start.
      view.view_rotation = std::atan2(sx * ty - sy * tx, sx * tx + sy * ty) + runtime.view[2];
      // Keeps a drag that begins on the centre from dividing by zero.
      const float s_len = std::max(std::sqrt(sx * sx + sy * sy), 0.001f);
      // Zoom scales with the distance from the centre: starting 100 pixels away at zoom 2, a
      // pointer at 150 gives 3. It does not drop below 1.
      view.view_zoom = std::max(std::sqrt(tx * tx + ty * ty) / s_len * runtime.view[3], 1.0f);
      return false;
    }
    case ModalKind::PickSurface: {
      // Picks once, at the sample that started the modal, and only over a 3D scene.
      if (runtime.updated) return false;
      const auto& panels = editor.model.layout.panels;
      if (panel < panels.size() && panels[panel].content != model::ViewportSceneContent::Scene3d) return false;
      return pick_surface_at_pixel(editor, panel, runtime.current[0], runtime.current[1]);
    }
    case ModalKind::SampleColor: {
      fmt::print("Sampled color: [{}, {}]\n", runtime.current[0], runtime.current[1]);
      std::fflush(stdout);
      const std::optional<model::Color> sampled =
          sample_reference_color(editor, panel, runtime.current[0], runtime.current[1]);
      if (sampled) write_sampled_color(editor, *sampled);
      return false;
    }
  }
  return false;
}

}  // namespace orvel
