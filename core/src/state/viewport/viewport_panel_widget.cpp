/*
 * Connects one viewport panel to the toolkit: input events become messages to the application, and
 * painting becomes four draw events. `ViewportPanelWidget` only reads the editor and emits
 * messages, while each `ViewportPanelDraw` does the drawing for one `PanelDraw` kind. A draw event
 * runs `prepare_frame`, which finds the editor and sizes the view, then `prepare`, which uploads,
 * then `render`, which records into the pass. The later steps rely on `editor_` from the first and
 * do nothing without it. `picture_key` and `picture_bounds` describe what `render` would draw and
 * have to be kept in step with it.
 */
#include "core/state/viewport/viewport_panel_widget.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>
#include <utility>

#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/viewport/draw_list_callbacks.h"
#include "core/state/viewport/frame_uniforms.h"
#include "core/state/viewport/overlay_resources.h"
#include "core/state/viewport/reference_images_gpu.h"
#include "core/state/viewport/scene_callbacks.h"
#include "core/state/viewport/scene_encoder.h"
#include "core/state/viewport/surface_gpu_buffers.h"
#include "gpu/gpu_resources.h"
#include "toolkit/painter.h"

namespace orvel {

namespace {

// Null when there is no application or when it is not an `EditorState`; the callers treat both as
// nothing to do.
EditorState* editor_of(AppDelegate* app) { return app ? app->as_any_mut().get<EditorState>() : nullptr; }

void send_message(const NodeContext& context, std::unique_ptr<Message> message) {
  context.emit(FrameOutput::message(std::move(message)));
}

template <class Payload>
void send(const NodeContext& context, Payload payload) {
  send_message(context, std::make_unique<AppMessage>(std::move(payload)));
}

// Phase and kind are cast by number, so the toolkit's values and the `PointerPhase` and
// `PointerKind` enums have to keep the same numbering.
InputEvent::Pointer pointer_sample(const PointerEvent& e) {
  InputEvent::Pointer p;
  p.x = e.x;
  p.y = e.y;
  p.tilt_x = e.tilt_x;
  p.tilt_y = e.tilt_y;
  p.pressure = e.pressure;
  p.distance = e.distance;
  p.index = e.index;
  p.phase = static_cast<PointerPhase>(e.phase);
  p.kind = static_cast<PointerKind>(e.kind);
  return p;
}

void request_redraw(const NodeContext& context) {
  if (context.event.flags) context.event.flags->needs_render = true;
}

// Rounded to nearest, ties away from zero.
std::int32_t logical_q8(std::int16_t device_px, float display_scale) {
  // The result is in 1/256ths of a logical pixel: 300 device pixels at a scale of 1.5 are 200
  // logical ones, stored as 51200.
  return static_cast<std::int32_t>(std::round(static_cast<float>(device_px) / display_scale * 256.0f));
}

bool resize_view(PanelViewState& view, const Shape& shape, float display_scale) {
  // The negated test also refuses a NaN scale; zero would divide by zero in `logical_q8`.
  if (!(display_scale > 0.0f)) return false;
  return view.resize(logical_q8(shape.width(), display_scale), logical_q8(shape.height(), display_scale),
                     display_scale);
}

ShapeRect shape_rect(const Shape& shape) {
  ShapeRect r;
  r.x = static_cast<std::uint16_t>(shape.x());
  r.y = static_cast<std::uint16_t>(shape.y());
  r.width = static_cast<std::uint16_t>(shape.width());
  r.height = static_cast<std::uint16_t>(shape.height());
  r.opacity = shape.opacity();
  return r;
}

// Null at the first missing or stale link, from active surface to its texture set.
const model::TextureSet* active_texture_set(const EditorState& editor) {
  const auto& surfaces = editor.model.surfaces;
  if (!surfaces.active_surface_idx || *surfaces.active_surface_idx >= surfaces.surfaces.size()) return nullptr;
  const auto& set = surfaces.surfaces[*surfaces.active_surface_idx].texture_set_idx;
  if (!set || *set >= editor.model.texture_sets.size()) return nullptr;
  return &editor.model.texture_sets[*set];
}

}  // namespace

// Factor from the panel's pixels to the pixels its view is rendered at: at `Half`, a pointer at x
// 400 lands on render pixel 200. A panel without a view state counts as full scale.
float panel_render_scale(const EditorState& editor, std::size_t panel) {
  if (panel >= editor.panel_view_states.size()) return 1.0f;
  switch (editor.panel_view_states[panel].viewport_scale) {
    case settings::ViewportScale::Half:
      return 0.5f;
    case settings::ViewportScale::Quarter:
      return 0.25f;
    case settings::ViewportScale::Full:
      break;
  }
  return 1.0f;
}

// ---- draw events ----

ViewportRenderer* ViewportPanelDraw::renderer() const {
  // The event's own source comes first, then the one lent by the editor's hooks. A source may
  // itself return null, so callers check the result.
  const ViewportRendererSource* source = renderer_ && *renderer_ ? renderer_.get() : nullptr;
  if (!source && editor_) {
    const auto& lent = editor_->viewport_panel_hooks.renderer;
    if (lent && *lent) source = lent.get();
  }
  return source ? (*source)() : nullptr;
}

// First step of a frame. It looks up the editor again each time, and `prepare`, `render` and
// `picture_key` work from the pointer, theme and rectangle stored here.
void ViewportPanelDraw::prepare_frame(AppDelegate& app, const Shape& shape, float display_scale) {
  editor_ = editor_of(&app);
  if (!editor_) return;
  const std::shared_ptr<const Theme> theme = app.current_theme();
  light_theme_ = theme && !theme->is_dark();
  rect_ = shape_rect(shape);
  EditorState& editor = *editor_;
  const auto& panels = editor.model.layout.panels;
  PanelViewState* view = panel < editor.panel_view_states.size() ? &editor.panel_view_states[panel] : nullptr;
  switch (draw) {
    case PanelDraw::Scene:
      // On a reference board the scene event leaves the view alone, and the `ReferenceBoard` event
      // sizes it.
      if (!view || panel >= panels.size() || panels[panel].content == model::ViewportSceneContent::ReferenceBoard)
        return;
      // After a resize, the dirty rectangles gathered at the old size no longer apply.
      if (resize_view(*view, shape, display_scale)) view->clear_dirty_rects();
      return;
    case PanelDraw::ReferenceBoard:
      if (view) (void)resize_view(*view, shape, display_scale);
      return;
    case PanelDraw::DrawList:
      update_draw_list_views(editor, display_scale);
      if (editor.viewport_panel_hooks.update_overlay) editor.viewport_panel_hooks.update_overlay(editor, panel);
      return;
    case PanelDraw::Overlay:
      return;
  }
}

// Uploads what `render` will need, since buffers cannot be written from inside the render pass.
// Scenes and draw lists have their own paths; the overlay and reference board events share the
// uniform updates at the end.
void ViewportPanelDraw::prepare(ResourceDatabase&, GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                                const Shape&) {
  if (!editor_) return;
  EditorState& editor = *editor_;
  // Kept for `render`, which has to pick pipelines made for this same surface format.
  format_ = gpu.surface_config().format;
  if (draw == PanelDraw::Scene) {
    prepare_scene_panel(editor, renderer(), gpu, encoder, panel, light_theme_);
    return;
  }
  if (draw == PanelDraw::DrawList) {
    prepare_draw_list_panel(editor, gpu, encoder, panel, rect_);
    return;
  }
  if (ViewportRenderer* r = renderer()) {
    // Only the kinds the panel shows now: the others when a panel first shows them.
    const auto& panels = editor.model.layout.panels;
    const model::ViewportSceneContent content =
        panel < panels.size() ? panels[panel].content : model::ViewportSceneContent::Scene3d;
    if (draw == PanelDraw::Overlay) {
      prepare_overlay_pipelines(*r, gpu.device(), format_, content);
      update_uv_grid_uniform(*r, gpu, uv_grid_inputs(active_texture_set(editor)));
    } else if (content == model::ViewportSceneContent::ReferenceBoard) {
      prepare_overlay_pipelines(*r, gpu.device(), format_, content);
    }
  }
  if (panel >= editor.panel_view_states.size()) return;
  PanelViewState& view = editor.panel_view_states[panel];
  // Creates the panel's uniform resources on first use. Without them `render` has no bind groups
  // and draws neither overlays nor the reference board.
  update_custom_draw_data(view.uniform_resources, gpu, encoder, rect_);
  if (panel < editor.model.layout.panels.size())
    upload_viewport_uniforms(view, editor.model.layout.panels[panel], editor.selected_tool, light_theme_, gpu,
                             encoder);
}

// Records one kind of drawing into the pass. Every lookup that fails ends in an early return, so a
// panel that is not ready yet draws nothing.
void ViewportPanelDraw::render(const ResourceDatabase&, WGPURenderPassEncoder pass, std::uint32_t) {
  if (!editor_) return;
  EditorState& editor = *editor_;
  if (draw == PanelDraw::DrawList) {
    paint_draw_list_panel(editor, pass, panel);
    return;
  }
  const ViewportRenderer* r = renderer();
  // A scene records nothing here: its image is handed out by `texture`.
  if (draw == PanelDraw::Scene || !r || panel >= editor.panel_view_states.size() ||
      panel >= editor.model.layout.panels.size())
    return;
  const model::Panel& model_panel = editor.model.layout.panels[panel];
  PanelViewState& view = editor.panel_view_states[panel];
  // The borrow is held to the end of the function because the two bind groups below are plain
  // handles taken out of it.
  const auto frame = view.uniform_resources.borrow();
  if (!frame->has_value()) return;
  const WGPUBindGroup frame_data = (*frame)->frame_bind_group.get();
  const WGPUBindGroup custom_draw = (*frame)->custom_draw_bind_group.get();

  if (draw == PanelDraw::ReferenceBoard) {
    if (model_panel.content == model::ViewportSceneContent::ReferenceBoard) {
      paint_reference_background(pass, *r, format_, frame_data, custom_draw);
      paint_reference_images(pass, *r, format_, frame_data, custom_draw, editor.model.references);
    }
    return;
  }

  // Surface buffers are shared with workers: read-locked for the draw; a poisoned lock
  // counts as a surface without buffers.
  OverlayPaint paint;
  paint.facts.content = model_panel.content;
  paint.facts.wireframe_opacity = model_panel.settings_3d.wireframe_opacity.value;
  paint.frame_data = frame_data;
  paint.custom_draw = custom_draw;
  paint.format = format_;
  const auto& active = editor.model.surfaces.active_surface_idx;
  // Declared out here so that the locks last until the overlays have been recorded: `paint` holds
  // plain pointers to the buffers they guard.
  std::optional<RwLock<std::unique_ptr<model::MeshSurfaceGpuBuffers>>::ReadGuard> active_guard, placeholder_guard;
  if (active && *active < editor.surface_runtimes.size()) {
    if (auto guard = editor.surface_runtimes[*active].gpu_buffers->read(); guard && **guard) {
      active_guard.emplace(std::move(*guard));
      paint.active = (**active_guard).get();
    }
  }
  if (auto guard = editor.placeholder.runtime.gpu_buffers->read(); guard && **guard) {
    placeholder_guard.emplace(std::move(*guard));
    paint.placeholder = (**placeholder_guard).get();
  }
  // The facts are taken from the pointers, so a surface whose lock or buffers were not to be had
  // is reported as having none.
  paint.facts.active_surface_has_buffers = paint.active != nullptr;
  paint.facts.placeholder_has_buffers = paint.placeholder != nullptr;
  // A panel without a framebuffer leaves `scene_depth` unset and the overlays are still painted.
  const auto framebuffer = view.framebuffer.borrow();
  if (framebuffer->has_value()) paint.scene_depth = (*framebuffer)->depth_bind_group.get();
  paint_panel_overlays(pass, *r, paint);
}

namespace {

// Adds the value's raw bytes, which is why the type must be trivially copyable.
template <class T>
void append(std::vector<std::byte>& key, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* bytes = reinterpret_cast<const std::byte*>(&value);
  key.insert(key.end(), bytes, bytes + sizeof value);
}

template <class T>
void append_all(std::vector<std::byte>& key, const std::vector<T>& values) {
  // The length goes first, so that neighbouring lists cannot run together: {1, 2} then {3} gives
  // other bytes than {1} then {2, 3}.
  append(key, values.size());
  const auto bytes = std::as_bytes(std::span(values));
  key.insert(key.end(), bytes.begin(), bytes.end());
}

void append_surface(std::vector<std::byte>& key, const model::MeshSurfaceGpuBuffers* b) {
  // The pointer is added even when null, so having no buffers gives a key of its own.
  append(key, b);
  if (!b) return;
  append(key, b->vertex_buffer.buffer.get());
  append(key, b->surface_data_bind_group.get());
  append(key, b->wire_bind_group.get());
  append(key, b->uv_wire_bind_group.get());
  append(key, b->padding_bind_group.get());
  append(key, b->triangle_count);
  append(key, b->wire_segment_count);
  append(key, b->uv_wire_segment_count);
  append(key, b->padding_segment_count);
}

void append_set(std::vector<std::byte>& key, const DrawListResourceSet& set) {
  append(key, set.pipeline.get());
  append(key, set.bind_group.get());
  append(key, set.bound_constants);
  append(key, set.drawable);
  append(key, set.params ? set.params->len() : 0);
}

}  // namespace

// Collects the bytes that decide what `render` draws, so that equal keys stand for equal pictures;
// false means that the key cannot vouch for the picture. Anything new that `render` comes to
// depend on has to be added here too, or a change in it would go unnoticed.
bool ViewportPanelDraw::picture_key(const ResourceDatabase&, std::vector<std::byte>& key) {
  append(key, draw);
  if (!editor_ || panel >= editor_->panel_view_states.size() || panel >= editor_->model.layout.panels.size())
    return true;  // draws nothing
  EditorState& editor = *editor_;
  PanelViewState& view = editor.panel_view_states[panel];
  const model::Panel& model_panel = editor.model.layout.panels[panel];
  // The scenes' colours and depths change only when their passes draw.
  append(key, scene_drawing_count());
  // `render` records nothing for a scene, so the drawing count added above is all that matters.
  if (draw == PanelDraw::Scene) return true;
  // On a reference board the answer is false, since the images it draws are not in the key. On any
  // other content this event draws nothing, and the key is complete as it stands.
  if (draw == PanelDraw::ReferenceBoard) return model_panel.content != model::ViewportSceneContent::ReferenceBoard;

  const auto frame = view.uniform_resources.borrow();
  if (!frame->has_value()) return true;
  const ViewportFrameData& data = **frame;
  append(key, data.custom_draw_bind_group.get());
  append(key, data.custom_draw);
  append(key, format_);
  const auto framebuffer = view.framebuffer.borrow();
  append(key, framebuffer->has_value() ? (*framebuffer)->depth_bind_group.get() : nullptr);

  if (draw == PanelDraw::DrawList) {
    const auto resources = view.draw_list_resources.borrow();
    const auto overlay = view.overlay.borrow();
    if (!resources->has_value()) return true;
    const ShapeDrawList& list = overlay->draw_list;
    // What was uploaded is what the lists hold unless a list is still dirty.
    if (list.scene_dirty || list.viewport_dirty || !overlay->images.params.empty()) return false;
    append_set(key, (*resources)->scene);
    append_set(key, (*resources)->viewport);
    append(key, data.project_constants);
    append_all(key, list.scene_params);
    append_all(key, list.scene_vertices);
    append_all(key, list.viewport_params);
    append_all(key, list.viewport_vertices);
    return true;
  }

  // The overlays, as `render` draws them.
  const ViewportRenderer* r = renderer();
  append(key, r);
  if (!r) return true;
  append(key, data.frame_bind_group.get());
  append(key, data.frame_data);
  append(key, model_panel.content);
  append(key, model_panel.settings_3d.wireframe_opacity.value);
  append(key, r->uv2d_grid_bind_group.get());
  append(key, uv_grid_inputs(active_texture_set(editor)));
  // The overlay blocks are written from the surfaces each frame before the pass.
  const std::span<const model::TextureSet> sets = editor.model.texture_sets;
  const auto& active = editor.model.surfaces.active_surface_idx;
  // All bits set stands for no active surface. Using 0 would make that look the same as the first
  // surface being active.
  append(key, active.value_or(~std::size_t{0}));
  if (active && *active < editor.surface_runtimes.size() && *active < editor.model.surfaces.surfaces.size()) {
    model::SurfaceRuntime& runtime = editor.surface_runtimes[*active];
    // The read lock is held while the handles and counts are copied into the key. A lock that
    // cannot be read counts as no buffers, as it does in `render`.
    auto guard = runtime.gpu_buffers->read();
    append_surface(key, guard ? (**guard).get() : nullptr);
    append(key, frame_overlay_data(editor.model.surfaces.surfaces[*active], runtime, sets));
  }
  auto guard = editor.placeholder.runtime.gpu_buffers->read();
  append_surface(key, guard ? (**guard).get() : nullptr);
  append(key, frame_overlay_data(editor.placeholder.record, editor.placeholder.runtime, sets));
  return true;
}

// Limits the area a draw list can touch. An empty optional means that no limit is known; an empty
// `DamageRect` means that nothing is drawn. Overlay images are not part of the computed box, so
// their presence gives up the limit.
std::optional<DamageRect> ViewportPanelDraw::picture_bounds(const ResourceDatabase&) {
  if (draw != PanelDraw::DrawList || !editor_ || panel >= editor_->panel_view_states.size()) return std::nullopt;
  PanelViewState& view = editor_->panel_view_states[panel];
  const auto frame = view.uniform_resources.borrow();
  if (!frame->has_value()) return std::nullopt;
  const auto overlay = view.overlay.borrow();
  if (!overlay->images.params.empty()) return std::nullopt;
  const std::optional<std::array<float, 4>> box = draw_list_window_bounds(overlay->draw_list, (*frame)->custom_draw);
  if (!box) return std::nullopt;
  if ((*box)[0] >= (*box)[2]) return DamageRect{};
  // Clamped while still a float, because casting a value that an integer cannot hold is undefined.
  const auto at = [](float v) { return static_cast<std::int32_t>(std::clamp(v, -32768.0f, 32767.0f)); };
  // Rounded outwards with one more pixel at the right and bottom: 10.4 to 20.2 becomes 10 to 22.
  return DamageRect{at(std::floor((*box)[0])), at(std::floor((*box)[1])), at(std::ceil((*box)[2])) + 1,
                   at(std::ceil((*box)[3])) + 1};
}

// Only the scene event hands out a texture; for the others the result is null.
WGPUBindGroup ViewportPanelDraw::texture(const ResourceDatabase&) {
  if (!editor_ || draw != PanelDraw::Scene) return nullptr;
  return scene_panel_texture(*editor_, panel);
}

// ---- widget ----

std::optional<WidgetOptions> ViewportPanelWidget::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  o.reports_frame = 1;
  o.pointer_mode = 1;
  return o;
}

// Sends each pointer event on as camera input, tool input or both. The tool gets positions in
// render pixels, the camera gets them as they came, so two copies of the sample are kept.
std::uint8_t ViewportPanelWidget::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  const EditorState* editor = editor_of(context.event.app);
  // A control laid over the panel (its corner buttons, the gizmo) took the press: no stroke.
  if (!editor || event.cancelled || event.handled) return pointer_result::kPass;
  const float s = panel_render_scale(*editor, panel_);
  const InputEvent::Pointer unscaled = pointer_sample(event);
  InputEvent::Pointer scaled = unscaled;
  scaled.x *= s;
  scaled.y *= s;
  if (unscaled.kind == PointerKind::Touch) {
    // Touches either paint or move the camera, never both.
    if (editor->touch_to_paint) {
      // Touch strokes paint at full pressure, whatever the event reported.
      scaled.pressure = 1.0f;
      send(context, AppMessage::ToolInput{scaled, panel_});
    } else {
      send(context, AppMessage::PanelCameraInput{panel_, InputEvent(unscaled)});
    }
  } else {
    // The camera sees a press first, so that a held navigation binding claims it before a
    // stroke can begin.
    send(context, AppMessage::PanelCameraInput{panel_, InputEvent(unscaled)});
    // Only the primary mouse button paints: the others navigate where the preset binds them,
    // and do nothing where it does not.
    const bool secondary_button = unscaled.kind == PointerKind::Mouse && unscaled.index != 0;
    // Pen and touch pass this test whatever their index; only a mouse is checked for its button.
    if (!secondary_button) send(context, AppMessage::ToolInput{scaled, panel_});
  }
  request_redraw(context);
  // Claimed even when the message sent leads to no stroke, because the widget does not learn the
  // outcome.
  return pointer_result::kHandled | pointer_result::kClaim;
}

// Hovering is reported to both the tool and the camera, with the same split between scaled and
// unscaled positions as a press. Fields other than position and phase keep their defaults.
void ViewportPanelWidget::handle_hover(const NodeContext& context, const HoverInput& event) {
  const EditorState* editor = editor_of(context.event.app);
  if (!editor) return;
  const float s = panel_render_scale(*editor, panel_);
  InputEvent::Pointer unscaled;
  unscaled.x = event.x;
  unscaled.y = event.y;
  unscaled.phase = PointerPhase::Hover;
  InputEvent::Pointer scaled = unscaled;
  scaled.x *= s;
  scaled.y *= s;
  send(context, AppMessage::ToolInput{scaled, panel_});
  send(context, AppMessage::PanelCameraInput{panel_, InputEvent(unscaled)});
  request_redraw(context);
}

// Returns 1 for a gesture it takes and 0 for one it leaves. Two fingers undo one step and three
// redo one; other counts are left alone.
std::uint8_t ViewportPanelWidget::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  const EditorState* editor = editor_of(context.event.app);
  if (!editor) return 0;
  const float s = panel_render_scale(*editor, panel_);
  switch (event.kind) {
    case TrackEventKind::DoubleTapClick: {
      // Without settings, picking by double tap counts as switched on.
      const bool picks = !editor->settings || editor->settings->borrow()->tool.touch_gestures_object_selection.value;
      if (!picks) return 0;
      send(context, AppMessage::SelectSurfaceAtPixel{panel_, event.x * s, event.y * s});
      return 1;
    }
    case TrackEventKind::TapClick:
      // A single tap is taken but sends nothing.
      return 1;
    case TrackEventKind::MultiFingerTap:
      if (event.finger_count == 2) {
        send_message(context, std::make_unique<HistoryMessage>(HistoryMessage::Undo, 1));
        return 1;
      }
      if (event.finger_count == 3) {
        send_message(context, std::make_unique<HistoryMessage>(HistoryMessage::Redo, 1));
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

bool ViewportPanelWidget::handle_wheel(const NodeContext& context, const WheelInput& event) {
  const EditorState* editor = editor_of(context.event.app);
  // Touches already move the camera or paint through their pointer events.
  if (!editor || event.pointer_kind == static_cast<std::uint8_t>(PointerKind::Touch)) return false;
  const float s = panel_render_scale(*editor, panel_);
  InputEvent::Pointer sample;
  sample.x = event.x * s;
  sample.y = event.y * s;
  sample.phase = PointerPhase::Hover;
  // The tool is told the wheel's position as a hover first, so the editor's pointer is up to date
  // before the camera input.
  send(context, AppMessage::ToolInput{sample, panel_});
  // The camera gets the scaled position too, unlike pointer events.
  send(context, AppMessage::PanelCameraInput{
                    panel_, InputEvent(InputEvent::Wheel{event.delta_kind, event.delta_x, event.delta_y, sample.x,
                                                         sample.y, static_cast<PointerKind>(event.pointer_kind)})});
  return true;
}

bool ViewportPanelWidget::handle_positioned_event(const NodeContext& context, const PositionedInput& event) {
  // These events drive the camera only: no hover goes to the tool, and the position is passed on
  // unscaled.
  if (!editor_of(context.event.app)) return false;
  send(context, AppMessage::PanelCameraInput{
                    panel_, InputEvent(InputEvent::Wheel{event.kind, event.delta_x, event.delta_y, event.x, event.y,
                                                         PointerKind::Mouse})});
  request_redraw(context);
  return true;
}

// Reports where the panel lies in this frame. It does nothing when no list of records is offered
// or the panel has no view state.
std::uint8_t ViewportPanelWidget::frame_hook(const NodeContext& context) {
  const EditorState* editor = editor_of(context.event.app);
  if (!editor || !context.event.viewport_records || panel_ >= editor->panel_view_states.size()) return 0;
  const LayoutRecord& f = context.frame;
  const float scale = context.event.resources ? context.event.resources->display_scale : 1.0f;
  // The record holds corners and not a size: x 10 with width 300 gives a right edge of 310.
  context.event.viewport_records->push_back({f.x, f.y, f.x + f.width, f.y + f.height, panel_, scale});
  return 1;
}

void ViewportPanelWidget::paint(Painter& painter, std::uint8_t) {
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  const auto make = [&](PanelDraw draw) { return std::make_unique<ViewportPanelDraw>(draw, panel_, renderer_); };
  // The scene is pushed first and the draw list last. All four events are pushed whatever the
  // panel shows, and each one checks the panel's content when it is prepared and drawn, so a
  // change of content needs no other set of events.
  painter.push_draw_event(w, h, make(PanelDraw::Scene), DrawEvent::kCallback);
  for (PanelDraw draw : {PanelDraw::Overlay, PanelDraw::ReferenceBoard, PanelDraw::DrawList})
    painter.push_draw_event(w, h, make(draw), DrawEvent::kCustomShape, 0xFFFFFFFFu, shape_type::kCustom);
}

}  // namespace orvel
