/*
 * Rebuilds what each panel draws over its picture: the panel's shape list is emptied, given the
 * panel's size and camera, then filled with an indicator for the running modal or with the tool
 * and stencil overlays of a stroke or a hovering pointer. update_panel_overlays walks the panels,
 * update_viewport_modal chooses what one panel shows, and the draw functions append to its list.
 * The overlay sits behind a borrow checked at run time, so a caller has to end its own borrow
 * before calling a function that takes one.
 */
#include "overlay/viewport_modal.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "camera/camera_math.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/asset/tool_slot_inputs.h"
#include "core/state/interaction_modal.h"
#include "core/state/modal_drag.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/tool_blit.h"
#include "overlay/tool_overlays.h"

namespace orvel {

namespace {

// Half the slider's length. The tick spacing of 75 in draw_flow_slider is half of this, so the two
// must change together for five ticks to span the track.
constexpr float kSliderHalf = 150.0f;
constexpr float kTick = 5.0f;

ViewportPoint vp(float x, float y) { return {x, y}; }

// Falls back to Horizontal when there are no settings or they can't be borrowed right now, so the
// slider is still drawn.
settings::ModalTweakDirection tweak_direction(const EditorState& editor) {
  if (!editor.settings) return settings::ModalTweakDirection::Horizontal;
  auto settings = editor.settings->try_borrow();
  return settings ? settings.value()->tool.modal_tweak_direction.value : settings::ModalTweakDirection::Horizontal;
}

// Whether the running modal shows an indicator in place of the tool overlays. It is drawn
// only in the update of the modal's own panel: the other panels' updates would add it again.
bool draw_modal_indicator(EditorState& editor, ModalRuntime& modal, std::size_t panel) {
  auto& views = editor.panel_view_states;
  if (modal.panel_index >= views.size()) return false;
  PanelViewState& view = views[modal.panel_index];
  const bool here = panel == modal.panel_index;
  // The raw kind is capped before the cast, so any larger value is handled as SampleColor.
  switch (ModalKind(std::min<std::uint8_t>(modal.kind, std::uint8_t(ModalKind::SampleColor)))) {
    case ModalKind::Radius: {
      const std::size_t mode = std::min<std::size_t>(editor.radius_mode, 2);
      if (here && modal.panel_index < editor.model.layout.panels.size()) {
        const model::ViewportSceneContent content = editor.model.layout.panels[modal.panel_index].content;
        draw_radius_indicator(view, tool_blit_surface(editor, content).surface, modal,
                              editor.global_tool_state.radius[mode].value);
      }
      // Also true for the other panels, and even if nothing was drawn here: the caller then stops,
      // and no panel shows tool overlays while the radius is dragged.
      return true;
    }
    case ModalKind::Flow: {
      auto overlay = view.overlay.try_borrow_mut();
      // The modal panel's overlay is borrowed before `here` is tested, so while it is busy the
      // other panels' updates get false too and go on to their tool overlays.
      if (!overlay) return false;
      if (here) draw_flow_slider((*overlay)->draw_list, modal, tweak_direction(editor));
      return true;
    }
    case ModalKind::SampleColor: {
      const std::optional<model::Color> picked =
          sample_reference_color(editor, modal.panel_index, modal.current[0], modal.current[1]);
      // Without a colour under the pointer the panels keep their tool overlays.
      if (!picked) return false;
      auto overlay = view.overlay.try_borrow_mut();
      if (!overlay) return false;
      if (here) draw_color_sample_indicator(modal.paint_color, *picked, (*overlay)->draw_list, modal.current);
      return true;
    }
    case ModalKind::Pan:
    case ModalKind::RotateZoom:
    case ModalKind::PickSurface:
      return false;
  }
  return false;
}

struct ToolPointer {
  model::Vec2f position{};
  std::size_t panel = 0;
  float value = 0.0f;
};

// Needs an i that is valid for both panel_view_states and layout.panels; update_viewport_modal
// checks this. The chain from active surface to texture set to active layer is followed by
// optional indices, and a missing or outdated one ends the call with nothing drawn.
void draw_panel_tool_overlays(EditorState& editor, std::size_t i, const ToolState& tool, const ToolPointer& pointer,
                              bool not_in_stroke) {
  if (pointer.panel != i) return;
  model::Model& m = editor.model;
  const auto& surfaces = m.surfaces.surfaces;
  if (!m.surfaces.active_surface_idx || *m.surfaces.active_surface_idx >= surfaces.size()) return;
  const std::size_t active = *m.surfaces.active_surface_idx;
  const model::MeshSurface& surface = surfaces[active];
  if (!surface.texture_set_idx || *surface.texture_set_idx >= m.texture_sets.size()) return;
  const model::TextureSet& set = m.texture_sets[*surface.texture_set_idx];
  if (!set.active_layer_idx || *set.active_layer_idx >= set.layers.size()) return;
  const model::CanvasLayer& layer = set.layers[*set.active_layer_idx];

  PanelViewState& view = editor.panel_view_states[i];
  const model::ViewportSceneContent content = m.layout.panels[i].content;
  auto slots = std::make_shared<const ToolSlotInputs>(
      resolve_tool_slots(editor.global_tool_state, *editor.asset_manager, tool, m.domains, view, content, layer,
                         SlotImageLoad::Background));

  ToolOverlayContext context;
  // In a 3D panel the mesh is both target and source. In a UV panel the target is the placeholder,
  // while the source remains the mesh it stands for.
  if (content == model::ViewportSceneContent::Scene3d) {
    context.target_surface = &surface;
    context.target_runtime = active < editor.surface_runtimes.size() ? &editor.surface_runtimes[active] : nullptr;
    context.source_surface = &surface;
  } else if (content == model::ViewportSceneContent::Uv2d) {
    context.target_surface = &editor.placeholder.record;
    context.target_runtime = &editor.placeholder.runtime;
    context.source_surface = &surface;
  } else {
    return;
  }
  if (!editor.selected_tool) return;
  // The requested preset is usually the selected one, already read-locked by the caller.
  std::optional<RwLock<ToolPreset>::ReadGuard> selected;
  // Points into the caller's tool or into `selected`, which is declared outside the branch so that
  // its read lock lasts until the draw call at the end.
  const ToolState* selected_state = &tool;
  // In a stroke `tool` belongs to the stroke, so the selected preset is locked here even when it
  // is also the requested one.
  if (!(not_in_stroke && editor.selected_tool == editor.requested_tool)) {
    auto guard = editor.selected_tool->try_read();
    if (!guard) return;
    selected.emplace(std::move(guard.value()));
    selected_state = &(*selected)->tool;
  }

  context.pointer = pointer.position;
  context.panel_index = i;
  context.value = pointer.value;
  // Clamped before the conversion, since a resolution of -1 would turn into 4294967295.
  context.layer_resolution = {std::uint32_t(std::max(0, layer.resolution[0])),
                              std::uint32_t(std::max(0, layer.resolution[1]))};
  context.resolved_slots = std::move(slots);
  context.view = &view;
  context.target_texture_set = &set;
  context.selected_tool = selected_state;
  context.display_color_override = m.domains.display_color_override;
  context.content = content;
  context.not_in_stroke = not_in_stroke;

  draw_tool_and_stencil_overlays(tool, context);
}

}  // namespace

// Records refer to their vertices by index, so both are emptied together. The dirty flags are set
// even if nothing is added later, as an emptied list is a change too.
void clear_panel_overlay(PanelOverlay& overlay) {
  ShapeDrawList& list = overlay.draw_list;
  list.scene_params.clear();
  list.scene_vertices.clear();
  list.viewport_params.clear();
  list.viewport_vertices.clear();
  list.scene_dirty = true;
  list.viewport_dirty = true;
  overlay.images.clear();
}

void aim_panel_overlay(PanelOverlay& overlay, const PanelViewState& view) {
  ShapeDrawList& list = overlay.draw_list;
  const model::Camera& camera = view.blit_camera;
  list.viewport_width = view.render_size[0];
  list.viewport_height = view.render_size[1];
  list.display_scale = view.display_scale > 0.0f ? view.display_scale : 1.0f;
  list.projection_kind = camera.projection.is_perspective() ? 0 : 1;
  // Perspective gives an angle here and orthographic a world width; projection_kind tells which
  // one it is.
  list.fov_or_width = camera.projection.parameter();
  list.eye = {camera.position[0], camera.position[1], camera.position[2]};
  list.direction = {camera.forward[0], camera.forward[1], camera.forward[2]};
  list.up = {camera.up[0], camera.up[1], camera.up[2]};
  list.near = camera.near;
  list.far = camera.far;
}

// Converts a world radius to panel pixels. Orthographic: radius 0.5 in a 500 px panel showing 10
// units gives 0.5 * 500 / 10 = 25. Perspective divides by the width visible at the point's depth:
// radius 1, panel 1000 x 500, depth 5 and a 90 degree vertical angle give 1 * 1000 / (5 * 2 * 2 *
// 1) = 50.
float modal_pixel_radius(const PanelViewState& view, const model::MeshSurface* surface, const ModalRuntime& modal,
                         float world_radius) {
  const float w = float(view.render_size[0]), h = float(view.render_size[1]);
  if (w <= 0.0f) return 0.0f;
  const model::Camera& camera = view.blit_camera;
  const float param = camera.projection.parameter();
  if (!camera.projection.is_perspective()) return world_radius * w / param;
  // The depth is taken under the start of the drag, so the scale doesn't jump as the pointer
  // crosses other surfaces.
  const Vec3 p = tool_blit_point_under(view, surface, modal.start[0], modal.start[1]).value_or(Vec3{});
  const Vec3 f = normalize_or_zero(model::view_basis(camera).forward);
  if (f.length_squared() == 0.0f) return 0.0f;
  const float d = f.dot(p - Vec3{camera.position[0], camera.position[1], camera.position[2]});
  // Written as a negation so that NaN is rejected along with points at or behind the camera.
  if (!(d > 0.0f)) return 0.0f;
  const float aspect = h == 0.0f ? 1.0f : w / h;
  return world_radius * w / (d * 2.0f * aspect * std::tan(param / 2.0f));
}

// Both circles are centred on the start of the drag, so only the accent one changes size as the
// pointer moves. The radii are worked out before the overlay is borrowed.
void draw_radius_indicator(PanelViewState& view, const model::MeshSurface* surface, const ModalRuntime& modal,
                           float current_radius) {
  const float start = modal_pixel_radius(view, surface, modal, modal.start_radius);
  const float current = modal_pixel_radius(view, surface, modal, current_radius);
  auto overlay = view.overlay.try_borrow_mut();
  if (!overlay) return;
  ShapeDrawList& list = (*overlay)->draw_list;
  list.add_viewport_circle(modal.start[0], modal.start[1], start, LineWidths{2, 0}, kOverlayGrey);
  list.add_viewport_circle(modal.start[0], modal.start[1], current, LineWidths{4, 2}, kOverlayAccent);
}

// A travel of 200 covers the whole flow range. Starting at 0.5 and moving 60 to the right gives
// 0.5 + 60 / 200 = 0.8, and the bar then reaches 150 * 0.8 = 120 to either side of the start.
void draw_flow_slider(ShapeDrawList& list, const ModalRuntime& modal, settings::ModalTweakDirection direction) {
  const float x0 = modal.start[0], y0 = modal.start[1];
  // Panel y grows downwards, so the sign is turned to make an upward drag raise the flow.
  const float travel = direction == settings::ModalTweakDirection::Vertical ? -(modal.current[1] - y0)
                                                                            : modal.current[0] - x0;
  const float v = std::clamp(modal.start_flow + travel / 200.0f, 0.0f, 1.0f);
  const ViewportPoint track[] = {vp(x0 - kSliderHalf, y0), vp(x0 + kSliderHalf, y0)};
  list.add_viewport_segments(track, LineWidths{2, 0}, kOverlayGrey);
  ViewportPoint ticks[10];
  for (int k = 0; k < 5; ++k) {
    const float x = x0 - kSliderHalf + 75.0f * float(k);
    ticks[2 * k] = vp(x, y0 - kTick);
    ticks[2 * k + 1] = vp(x, y0 + kTick);
  }
  list.add_viewport_segments(ticks, LineWidths{2, 0}, kOverlayGrey);
  if (v > 0.0f) {
    const ViewportPoint bar[] = {vp(x0 - kSliderHalf * v, y0), vp(x0 + kSliderHalf * v, y0)};
    list.add_viewport_segments(bar, LineWidths{6, 2}, kOverlayAccent);
  }
  // The caps share the positions of the first and last tick, with wider lines.
  const ViewportPoint caps[] = {vp(x0 - kSliderHalf, y0 - kTick), vp(x0 - kSliderHalf, y0 + kTick),
                                vp(x0 + kSliderHalf, y0 - kTick), vp(x0 + kSliderHalf, y0 + kTick)};
  list.add_viewport_segments(caps, LineWidths{6, 2}, kOverlayWhite);
}

// Order of precedence: a modal's indicator, then the running stroke, then the hovering pointer.
void update_viewport_modal(EditorState& editor, std::size_t i) {
  auto& views = editor.panel_view_states;
  if (ModalRuntime* modal = editor.modal->runtime()) {
    if (i < views.size()) {
      // The borrow ends with this block, because draw_modal_indicator borrows the overlay again.
      if (auto overlay = views[i].overlay.try_borrow_mut()) {
        clear_panel_overlay(**overlay);
        aim_panel_overlay(**overlay, views[i]);
      }
    }
    if (draw_modal_indicator(editor, *modal, i)) return;
  }

  if (i >= views.size() || i >= editor.model.layout.panels.size()) return;
  if (auto overlay = views[i].overlay.try_borrow_mut()) {
    clear_panel_overlay(**overlay);
    aim_panel_overlay(**overlay, views[i]);
  }

  if (ToolInteraction* stroke = editor.modal->interaction()) {
    // A stroke without a sample leaves the panel's list empty.
    if (!stroke->current_sample) return;
    const PointerRecord& p = *stroke->current_sample;
    draw_panel_tool_overlays(editor, i, stroke->tool, {p.position, std::size_t(p.panel_index), p.value}, false);
    return;
  }
  if (editor.modal->state == InteractionModal::kStroke) return;  // a stroke record without its stroke
  if (!editor.requested_tool || !editor.hovered_panel) return;
  const SharedToolPreset requested = editor.requested_tool;
  // Stays locked through the draw call, which reads the tool by reference. The local handle above
  // is destroyed after the guard.
  auto guard = requested->read();
  if (!guard) return;
  const HoveredPanel& hovered = *editor.hovered_panel;
  float value = 0.0f;
  // A value recorded in another panel is ignored, leaving 0.
  if (editor.hover_pointer && editor.hover_pointer->panel_index == hovered.panel) value = editor.hover_pointer->value;
  draw_panel_tool_overlays(editor, i, (*guard)->tool, {{hovered.x, hovered.y}, hovered.panel, value}, true);
}

void update_panel_overlays(EditorState& editor, float display_scale) {
  update_draw_list_views(editor, display_scale);
  // Panels without pointer or modal are included, or they would keep the shapes of the previous
  // update.
  for (std::size_t i = 0; i < editor.panel_view_states.size(); ++i) update_viewport_modal(editor, i);
}

}  // namespace orvel
