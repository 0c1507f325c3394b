/*
 * Turns pointer samples into tool strokes and pointer-driven modals. `handle_tool_input` takes
 * each sample, notes where the pointer is, lets a press start something when nothing is running,
 * and passes the sample to the step function for the current state. That state lives in
 * `editor.modal`, whose record is a `ToolInteraction` for a stroke or a `ModalRuntime` for a
 * modal. A stroke is set up by `begin_tool_interaction`, advanced by `tool_interaction_step`,
 * which builds the tool's context anew for each sample, and closed by `end_tool_interaction`.
 * Functions in `ToolInputServices`, where set, take the place of the built-in calls.
 */
#include "core/state/viewport/tool_input.h"

#include "core/state/asset/asset_manager.h"
#include "core/state/interaction_modal.h"
#include "core/state/modal_drag.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "application/translation.h"
#include "core/state/asset/tool_slot_inputs.h"
#include "core/state/canvas_record.h"
#include "core/state/canvas_record_changes.h"
#include "core/model/surface_import.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/tool/asset_brush_image.h"
#include "core/state/tool/paint_brush.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "core/state/viewport/tool_blit.h"
#include "core/state/viewport/surface_pick.h"

namespace orvel {

namespace {

constexpr std::uint8_t kSampleColor = static_cast<std::uint8_t>(ModalKind::SampleColor);

// An index past the layout's panels reads as `Scene3d`, so callers that must refuse such a panel
// check the range themselves.
model::ViewportSceneContent panel_content(const EditorState& editor, std::size_t panel) {
  const auto& panels = editor.model.layout.panels;
  return panel < panels.size() ? panels[panel].content : model::ViewportSceneContent::Scene3d;
}

// The tools that work on the panel's screen canvases have them rebuilt at the press.
bool needs_tool_blit(ToolVariant v) {
  switch (v) {
    case ToolVariant::PaintBrush:
    case ToolVariant::Eraser:
    case ToolVariant::TriangleSelection:
    case ToolVariant::SymmetryOrigin:
    case ToolVariant::PartialVisibility:
      return false;
    // A variant not listed above counts as needing the blit, so a new tool gets its canvases
    // unless it is added to the list.
    default:
      return true;
  }
}

// How many of a panel's `views` views a stroke of `tool` on `set` reads the screen canvases of:
// all for the tools blitted at their press, as the paint brush and eraser say for those, none
// for the others.
std::size_t screen_canvas_views(const ToolState& tool, const model::TextureSet& set, std::size_t views) {
  const ToolVariant v = tool.variant();
  if (v == ToolVariant::PaintBrush)
    return paint_brush_screen_canvas_views(tool.get<ToolVariant::PaintBrush>(), set.display_mode, views);
  if (v == ToolVariant::Eraser)
    return paint_brush_screen_canvas_views(tool.get<ToolVariant::Eraser>(), set.display_mode, views);
  return needs_tool_blit(v) ? views : 0;
}

// A `tool_blit` service replaces the GPU path and is not told which canvases were asked for. With
// neither a service nor a GPU the result is false, which makes `begin_tool_interaction` refuse a
// tool that needs the blit.
bool run_tool_blit(const ToolInputServices& services, PanelViewState& view, model::ViewportSceneContent content,
                   EditorState& editor, ScreenCanvases canvases) {
  if (services.tool_blit) return services.tool_blit(view, content, editor);
  return services.gpu && run_viewport_tool_blit(view, content, editor, *services.gpu, canvases);
}

void apply_modal_drag(const ToolInputServices& services, std::uint8_t kind, EditorState& editor,
                      const ModalRuntime& runtime) {
  if (services.modal_drag) {
    services.modal_drag(kind, editor, runtime);
  } else {
    orvel::apply_modal_drag(kind, editor, runtime);
  }
}

struct ActiveIndices {
  std::uint64_t surface = 0;
  std::uint64_t texture_set = 0;
  std::uint64_t layer = 0;
};

// Follows the chain from active surface to its texture set to that set's active layer, checking
// each index against its list. The first missing or stale link gives an empty result, and then no
// stroke starts.
std::optional<ActiveIndices> active_indices(const EditorState& editor) {
  const auto& container = editor.model.surfaces;
  if (!container.active_surface_idx || *container.active_surface_idx >= container.surfaces.size()) return {};
  const model::MeshSurface& surface = container.surfaces[*container.active_surface_idx];
  const auto& sets = editor.model.texture_sets;
  if (!surface.texture_set_idx || *surface.texture_set_idx >= sets.size()) return {};
  const model::TextureSet& set = sets[*surface.texture_set_idx];
  if (!set.active_layer_idx || *set.active_layer_idx >= set.layers.size()) return {};
  return ActiveIndices{*container.active_surface_idx, *surface.texture_set_idx, *set.active_layer_idx};
}

// Sets up a stroke but does not apply the press: `handle_tool_input` feeds that sample to
// `tool_interaction_step` right after. False means that no stroke was started and the sample is
// dropped.
bool begin_tool_interaction(std::size_t panel, EditorState& editor, const ToolInputServices& services) {
  // The stroke projects through the cameras the panels show, clip planes fitted.
  refresh_panel_cameras(editor, nullptr);
  SharedToolPreset preset = editor.requested_tool;
  if (!preset) return false;
  const std::optional<ActiveIndices> active = active_indices(editor);
  if (!active || panel >= editor.panel_view_states.size()) return false;

  // The stroke runs on its own copy of the tool. The read lock lasts only for the inner block, so
  // the preset is not held locked during the blit below.
  std::optional<ToolState> copy;
  {
    auto guard = preset->try_read();
    if (!guard) return false;  // being edited, or poisoned: the sample is dropped
    copy.emplace(begin_interaction_copy((*guard)->tool));
  }
  if (panel >= editor.model.layout.panels.size()) return false;
  PanelViewState& view = editor.panel_view_states[panel];
  view.init_dirty_rects();
  view.tool_preview_active = false;
  // A panel whose tool blit was left for a later pass (shown first, or its camera moved) gets
  // it now: the stroke reads the views, and a press may come before the pass.
  const bool blit_owed = view.dirty && view.dirty->tool_blit_deferred;
  const bool needs_blit = needs_tool_blit(copy->variant());
  const model::ViewportSceneContent content = panel_content(editor, panel);
  const model::TextureSet& set = editor.model.texture_sets[active->texture_set];
  // A tool that needs the canvases asks for all of them, which also settles a blit that was owed.
  // An owed blit alone asks for the first view only.
  if (needs_blit || blit_owed) {
    const bool blitted =
        run_tool_blit(services, view, content, editor, needs_blit ? ScreenCanvases::All : ScreenCanvases::FirstView);
    // An owed blit clears both marks whatever it returned; a failure turns the press away only
    // when the tool itself needs the canvases.
    if (blit_owed) {
      view.dirty->tool_blit_deferred = false;
      view.dirty->tool_blit_pending = false;
    }
    if (needs_blit && !blitted) return false;
  }
  // The display's blit leaves the mirrored views without canvases.
  const std::size_t views = view.tool_blit_targets.size();
  fill_missing_screen_canvases(view, content, editor, screen_canvas_views(*copy, set, views));

  // The refusals above return before this function touches the modal. The state is set last, once
  // the record it refers to is in place.
  editor.modal->clear();
  editor.modal->record.emplace<ToolInteraction>(
      ToolInteraction{std::nullopt, std::move(*copy), panel, active->texture_set, active->layer, active->surface});
  editor.modal->state = InteractionModal::kStroke;
  return true;
}

// The canvases the stroke paints: the active layer's canvas of every editable domain.
std::vector<PaintTarget> paint_targets(EditorState& editor, model::CanvasLayer& layer, std::uint64_t texture_set,
                                       std::uint64_t layer_index) {
  // The targets hold pointers into the layer's storages, so they are collected again for every
  // sample and not kept with the stroke.
  std::vector<PaintTarget> targets;
  const model::DomainContainer& domains = editor.model.domains;
  // Domain `d` and storage `d` belong together by index; the loop stops at the shorter of the two
  // lists.
  for (std::uint64_t d = 0; d < domains.domain_count() && d < layer.domain_storages.size(); ++d) {
    model::CanvasStorage* canvas = layer.domain_storages[d].canvas_storage();
    if (canvas && domains.domain(d)->edit_enabled) targets.push_back({canvas, d, texture_set, layer_index});
  }
  return targets;
}

// The first edit-enabled domain whose storage in `layer` is a constant: the stroke had no
// canvas to paint there.
std::optional<std::uint64_t> constant_paint_domain(const model::DomainContainer& domains,
                                                   const model::CanvasLayer& layer) {
  for (std::uint64_t d = 0; d < domains.domain_count() && d < layer.domain_storages.size(); ++d)
    if (domains.domain(d)->edit_enabled && layer.domain_storages[d].constant_color()) return d;
  return std::nullopt;
}

// Says why a stroke changed no texel, when the pointer was over a surface: another surface
// than the active one was under it, the active surface has no texture coordinates, or the
// domain to paint holds a constant. Each is told once until another is: the editor keeps the
// last as a pair, the active surface and the other surface (itself for missing texture
// coordinates, the surface count plus the domain for a constant).
void tell_why_nothing_was_painted(EditorState& editor, std::size_t panel, const ToolSample& sample,
                                  std::size_t active, const model::CanvasLayer& layer, bool had_targets) {
  const auto& surfaces = editor.model.surfaces.surfaces;
  const std::optional<std::size_t> under = surface_under_pixel(editor, panel, sample.x, sample.y);
  if (!under || *under >= surfaces.size() || active >= surfaces.size()) return;
  // With 4 surfaces and surface 1 active, a pointer over surface 3 is told as {1, 3}, missing
  // texture coordinates as {1, 1}, and a constant in domain 2 as {1, 6}. Surface indices stay
  // below 4, so a domain entry cannot be taken for a surface.
  std::pair<std::size_t, std::size_t> told{active, *under};
  std::string text;
  if (*under != active) {
    text = core_text_or_key("notification.surface.not_active", {{"name", surfaces[*under].name}});
  } else if (model::has_no_texture_coordinates(surfaces[active].source_mesh)) {
    text = core_text_or_key("notification.surface.no_texture_coordinates", {{"name", surfaces[active].name}});
  } else if (const auto d = had_targets ? std::nullopt : constant_paint_domain(editor.model.domains, layer)) {
    told.second = surfaces.size() + *d;
    text = core_text_or_key("notification.domain.constant_not_painted",
                            {{"name", editor.model.domains.domain(*d)->name.str()}});
  } else {
    // No reason was found, so nothing is said and the last pair told stays as it was.
    return;
  }
  if (editor.told_inactive_surface == told) return;
  editor.told_inactive_surface = told;
  if (editor.notifications) editor.notifications->notify_info(text);
}

// Applies one sample to the running stroke. Settings, targets and document pointers are looked up
// again on each call, so a radius or flow changed during the stroke counts from the next sample.
// When the tool reports that it has finished, its record goes to the history and the stroke is
// closed.
void tool_interaction_step(std::size_t panel, EditorState& editor, const ToolSample& sample,
                           const ToolInputServices& services) {
  ToolInteraction* interaction = editor.modal->interaction();
  if (!interaction) return;
  // A set `current_sample` tells `start_modal_runtime` that the stroke has had a sample and must
  // be released properly. `last_sample` keeps the whole sample, so that the release can repeat it
  // with only the phase changed.
  interaction->current_sample = PointerRecord{{sample.x, sample.y}, interaction->panel_index, sample.distance};
  interaction->last_sample = sample;

  const model::ViewportSceneContent content = panel_content(editor, panel);
  auto environment = std::make_shared<ToolEnvironment>();
  const GlobalToolState& global = editor.global_tool_state;
  for (std::size_t i = 0; i < global.radius.size(); ++i) environment->radius[i] = global.radius[i].value;
  environment->radius_mode = editor.radius_mode;
  environment->flow = global.flow.value;
  environment->stencil_opacity = global.stencil_opacity.value;

  auto& container = editor.model.surfaces;
  const bool surface_ok = container.active_surface_idx && *container.active_surface_idx < container.surfaces.size();
  auto& sets = editor.model.texture_sets;
  // A UV panel's tool queries the canvas plane; the active surface stays the document's.
  const bool uv = content == model::ViewportSceneContent::Uv2d;
  // The stroke holds indices, and the document may have changed since the press. A stale index, or
  // a panel that shows neither a 3D scene nor a UV view, ends the stroke before anything is
  // indexed.
  if ((content != model::ViewportSceneContent::Scene3d && !uv) || !surface_ok ||
      interaction->panel_index >= editor.panel_view_states.size() || interaction->texture_set_index >= sets.size() ||
      interaction->layer_index >= sets[interaction->texture_set_index].layers.size()) {
    end_tool_interaction(editor);
    return;
  }
  const std::size_t surface_index = *container.active_surface_idx;
  model::TextureSet& set = sets[interaction->texture_set_index];
  model::CanvasLayer& layer = set.layers[interaction->layer_index];
  PanelViewState& view = editor.panel_view_states[interaction->panel_index];
  environment->alpha_lock = layer.alpha_lock;
  environment->viewport_size = view.render_size;

  ToolContext context;
  // Collected before the slot images, which are attached with these targets as input. The
  // environment is moved into the context further down, so everything written to it has to come
  // before that.
  context.paint_domains = paint_targets(editor, layer, interaction->texture_set_index, interaction->layer_index);
  attach_slot_images(*environment,
                     resolve_tool_slots(global, *editor.asset_manager, interaction->tool, editor.model.domains, view,
                                        content, layer),
                     context.paint_domains);
  context.panel_index = interaction->panel_index;
  context.texture_set_index = interaction->texture_set_index;
  context.layer_index = interaction->layer_index;
  context.surface_index = interaction->surface_index;
  context.environment = std::move(environment);
  context.history = &editor.history;
  context.panel = &view;
  // In a UV panel the placeholder's record and runtime stand in as the surface the tool works on,
  // while `document_surface` and `document_runtime` still give the active one.
  if (uv) {
    context.surface = &editor.placeholder.record;
    context.surface_runtime = &editor.placeholder.runtime;
  } else {
    context.surface = &container.surfaces[surface_index];
    context.surface_runtime = surface_index < editor.surface_runtimes.size() ? &editor.surface_runtimes[surface_index]
                                                                             : nullptr;
  }
  context.document_surface = &container.surfaces[surface_index];
  if (surface_index < editor.surface_runtimes.size()) context.document_runtime = &editor.surface_runtimes[surface_index];
  context.domains = &editor.model.domains;
  context.references = &editor.model.references;
  context.active_layer = &layer;
  context.texture_set = &set;
  if (interaction->texture_set_index < editor.texture_set_runtimes.size())
    context.texture_set_runtime = &editor.texture_set_runtimes[interaction->texture_set_index];
  // A negative resolution becomes 0 here; cast directly, -1 would turn into 4294967295.
  context.layer_resolution = {static_cast<std::uint32_t>(std::max(layer.resolution[0], 0)),
                              static_cast<std::uint32_t>(std::max(layer.resolution[1], 0))};
  context.content = content;

  ToolUpdateOutcome outcome = services.update_tool ? services.update_tool(interaction->tool, context, sample)
                                                   : update_active_tool(interaction->tool, context, sample);
  // Until the tool reports the end, the interaction stays in the modal and waits for the next
  // sample.
  if (!outcome.is_finished()) return;
  if (outcome.record_dropped) forget_history_before_unrecorded_change(editor.history);
  // A stroke that changed no texel, whatever saved tiles it made, is no undo step and leaves
  // nothing unsaved; the record (and its folder) goes.
  const auto* canvas = dynamic_cast<const CanvasHistoryRecord*>(outcome.record.get());
  // No record, or a record of another kind, leaves `canvas` null and so does not count as
  // unchanged. This has to be worked out before the record is moved into the history below.
  const bool unchanged = canvas && !canvas_record_changed_texels(*canvas, editor.model);
  if (unchanged && !uv)
    tell_why_nothing_was_painted(editor, interaction->panel_index, sample, surface_index, layer,
                                 !context.paint_domains.empty());
  if (outcome.record && !unchanged) push_history_record(editor.history, std::move(outcome.record));
  // Comes last because it clears the modal that holds `interaction`; neither that pointer nor the
  // tool in it may be used afterwards.
  end_tool_interaction(editor);
}

void modal_runtime_step(EditorState& editor, const ToolSample& sample, const ToolInputServices& services) {
  ModalRuntime* runtime = editor.modal->runtime();
  if (!runtime) return;
  runtime->updated = true;
  runtime->current = {sample.x, sample.y};
  // The drag is given the whole editor, which owns this runtime, so it works from a copy that
  // stays valid whatever happens to the modal.
  const ModalRuntime copy = *runtime;
  apply_modal_drag(services, copy.kind, editor, copy);
  // Without settings the modal ends with the pointer, as tested below.
  if (editor.settings &&
      editor.settings->borrow()->tool.modal_control_behavior.value == settings::ModalControlBehavior::OnShortcutPress) {
    return;  // only the shortcut's release ends it
  }
  // The state is read after the drag has run, so a state the drag has changed is the one that
  // counts.
  if (sample_phase(sample) >= 3 && editor.modal->state <= InteractionModal::kCentered) editor.modal->clear();
}

std::string debug_text(const ModalRuntime& r) {
  return fmt::format(
      "ModalRuntime {{ panel_index: {}, start: [{}, {}], current: [{}, {}], paint_color: [{}, {}, {}, {}], "
      "view: [{}, {}, {}, {}], start_radius: {}, start_flow: {}, updated: {}, kind: {} }}",
      r.panel_index, r.start[0], r.start[1], r.current[0], r.current[1], r.paint_color.r, r.paint_color.g,
      r.paint_color.b, r.paint_color.a, r.view[0], r.view[1], r.view[2], r.view[3], r.start_radius, r.start_flow,
      r.updated, r.kind);
}

// The first domain in index order with `Color` or `Albedo` usage supplies the colour, even when
// both are present. With neither, the result is a default `Color`.
model::Color modal_paint_color(const model::DomainContainer& domains) {
  for (std::uint64_t d = 0; d < domains.domain_count(); ++d) {
    const model::Domain& domain = *domains.domain(d);
    if (domain.usage == model::DomainUsage::Color || domain.usage == model::DomainUsage::Albedo) {
      return domain.paint_color.borrow()->primary.value.rgba;
    }
  }
  return {};
}

}  // namespace

// Closes a stroke whether it finished or was broken off: the modal is cleared and the tool
// previews are taken down in all panels. It pushes nothing to the history, so a caller with a
// record to keep must do that first.
void end_tool_interaction(EditorState& editor) {
  // The variant has to be read before the modal is cleared, since the interaction goes with it.
  const ToolInteraction* interaction = editor.modal->interaction();
  const bool partial_visibility = interaction && interaction->tool.variant() == ToolVariant::PartialVisibility;
  editor.modal->clear();
  clear_tool_previews(editor.panel_view_states, editor.texture_set_runtimes);
  if (partial_visibility) {
    // A `PartialVisibility` stroke leaves both blits pending in every panel that has dirty state,
    // not just in the one it was drawn in.
    for (PanelViewState& view : editor.panel_view_states) {
      if (!view.dirty) continue;
      view.dirty->tool_blit_pending = true;
      view.dirty->display_blit_pending = true;
    }
  }
}

// Starts a modal in `panel` and ends whatever was running. The starting view, radius and flow are
// stored in the runtime, so that a drag can be measured from them. False is returned only for a
// panel without a view state, and then nothing has been changed.
bool start_modal_runtime(std::size_t panel, EditorState& editor, std::uint8_t kind, std::uint8_t state, float x,
                         float y, const ToolInputServices& services) {
  if (panel >= editor.panel_view_states.size()) return false;
  const PanelViewState& view = editor.panel_view_states[panel];
  ModalRuntime runtime;
  runtime.panel_index = panel;
  runtime.start = runtime.current = {x, y};
  runtime.paint_color = modal_paint_color(editor.model.domains);
  runtime.view = {view.view_offset.x, view.view_offset.y, view.view_rotation, view.view_zoom};
  const auto& radius = editor.global_tool_state.radius;
  // A radius mode outside the list starts from radius 0 and reads nothing.
  runtime.start_radius = editor.radius_mode < radius.size() ? radius[editor.radius_mode].value : 0.0f;
  runtime.start_flow = editor.global_tool_state.flow.value;
  runtime.kind = kind;

  // A running stroke is released where its pointer last was, so that what it painted keeps
  // its undo step; only then does its copy go.
  if (const ToolInteraction* stroke = editor.modal->interaction(); stroke && stroke->current_sample) {
    // A copy, because a step that ends the stroke clears the modal in which the original sample
    // lives.
    ToolSample release = stroke->last_sample;
    release.phase = PointerPhase::Up;
    tool_interaction_step(stroke->panel_index, editor, release, services);
  }
  // Needed even after the release above: the step can return with the stroke still open, and a
  // stroke without any sample was not released at all.
  editor.modal->clear();
  editor.modal->record = runtime;
  editor.modal->state = state;
  fmt::print("Start modal runtime: {}\n", debug_text(runtime));
  std::fflush(stdout);
  // Runs once at the start position, so the modal takes effect without waiting for the pointer to
  // move.
  apply_modal_drag(services, kind, editor, runtime);
  return true;
}

// Takes one sample for a panel, in a fixed order: refuse it if the camera has the pointer, note
// the pointer, let a press start something, then step what is running. The press goes on to the
// switch as well, so it is also the first sample of what it started.
void handle_tool_input(std::size_t panel, EditorState& editor, const ToolSample& sample,
                       const ToolInputServices& services) {
  if (panel >= editor.model.layout.panels.size()) return;
  // Returns before any pointer record is written, so a sample the camera has claimed changes
  // neither the hover position nor the active panel.
  if (services.camera_owns_pointer && services.camera_owns_pointer(editor, panel)) return;
  const std::uint8_t phase = sample_phase(sample);
  if (panel < editor.panel_view_states.size()) {
    const PointerRecord record{{sample.x, sample.y}, panel, sample.distance};
    if (phase >= 2) editor.hover_pointer = record;
    editor.last_pointer = record;
    // The overlays draw the tool under this pointer, and centred modals start in its panel.
    editor.hovered_panel = HoveredPanel{panel, sample.x, sample.y};
    editor.active_panel = panel;
  }

  // Only a press with the modal idle can start something. A reference board samples a colour,
  // otherwise a pending modal kind comes before the requested tool.
  if (!editor.modal->busy() && phase == 0) {
    const model::ViewportSceneContent content = panel_content(editor, panel);
    // The radius mode follows the content of the pressed panel. It is set before anything starts
    // because `start_modal_runtime` picks the starting radius by it and the stroke passes it on to
    // the tool.
    editor.radius_mode = static_cast<std::uint8_t>(content);
    if (content == model::ViewportSceneContent::ReferenceBoard) {
      if (!start_modal_runtime(panel, editor, kSampleColor, InteractionModal::kAtPointer, sample.x, sample.y,
                               services))
        return;
    } else if (editor.pending_modal_kind != EditorState::kNoModalKind) {
      if (!start_modal_runtime(panel, editor, editor.pending_modal_kind, InteractionModal::kAtPointer, sample.x,
                               sample.y, services))
        return;
    } else if (!begin_tool_interaction(panel, editor, services)) {
      return;
    }
  }

  switch (editor.modal->state) {
    case InteractionModal::kStroke:
      tool_interaction_step(panel, editor, sample, services);
      break;
    case InteractionModal::kAtPointer:
      modal_runtime_step(editor, sample, services);
      break;
    default:
      break;  // a centred modal ignores the pointer
  }
}

}  // namespace orvel
