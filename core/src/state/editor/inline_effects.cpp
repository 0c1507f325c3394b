/*
 * Applies small editor actions straight to the state: ending a modal, tool and view settings,
 * domain and layer flags, and the export selection. Where a flag or the display override in the
 * model really changes, history.note_unrecorded_change is called; the remaining actions leave the
 * history alone. Setters compare with the old value first so that a repeat isn't noted as a
 * change.
 */
#include "inline_effects.h"
#include "core/state/interaction_modal.h"

#include <cmath>

namespace orvel::editor {

namespace {

// Takes the mask as index 0, which is answered first so that index - 1 can't wrap. With two custom
// domains, index 3 gives null.
model::Domain* domain_at(model::DomainContainer& domains, std::size_t index) {
  if (index == 0) return &domains.mask;
  return index - 1 < domains.custom.size() ? &domains.custom[index - 1] : nullptr;
}

}  // namespace

void cancel_interaction(EditorState& editor) {
  // A tool stroke keeps the record: only a modal ends here.
  if (editor.modal->state == InteractionModal::kAtPointer || editor.modal->state == InteractionModal::kCentered) {
    editor.modal->state = InteractionModal::kFree;
  }
  // Cleared in every state, even when a tool stroke keeps its own state above.
  editor.pending_modal_kind = EditorState::kNoModalKind;
}

void toggle_inspector(EditorState& editor, std::uint8_t inspector) {
  // Asking for the inspector that is already open closes it; another one replaces it.
  editor.open_inspector = inspector == editor.open_inspector ? EditorState::kNoInspector : inspector;
}

void set_brush_radius(EditorState& editor, float radius) {
  auto& radii = editor.global_tool_state.radius;
  if (editor.radius_mode >= radii.size() || !std::isfinite(radius)) return;
  radii[editor.radius_mode].value = radius;
}

void reset_brush_flow(EditorState& editor) { editor.global_tool_state.flow.value = 1.0f; }

void set_layer_alpha_lock(EditorState& editor, std::size_t texture_set, std::size_t layer, bool locked) {
  auto& sets = editor.model.texture_sets;
  // The order matters: the layer test reads the set, so the set index must be checked first.
  if (texture_set >= sets.size() || layer >= sets[texture_set].layers.size()) return;
  bool& lock = sets[texture_set].layers[layer].alpha_lock;
  if (lock == locked) return;
  lock = locked;
  editor.history.note_unrecorded_change();
}

void set_domain_edit_enabled(EditorState& editor, std::size_t domain, bool enabled) {
  model::Domain* d = domain_at(editor.model.domains, domain);
  if (d == nullptr || d->edit_enabled == enabled) return;
  d->edit_enabled = enabled;
  editor.history.note_unrecorded_change();
}

void toggle_domain_edit_enabled(EditorState& editor, std::size_t domain) {
  if (model::Domain* d = domain_at(editor.model.domains, domain)) set_domain_edit_enabled(editor, domain, !d->edit_enabled);
}

void solo_domain_editing(EditorState& editor, std::size_t domain) {
  model::DomainContainer& domains = editor.model.domains;
  // Going through the setter notes only the flags that differ. With four domains, soloing 2 turns
  // 2 on and 0, 1 and 3 off.
  for (std::size_t i = 0; i < domains.domain_count(); ++i) set_domain_edit_enabled(editor, i, domain == i);
}

void set_display_color_override(EditorState& editor, std::optional<std::size_t> domain,
                                const EditorFrameServices& services) {
  auto& override_index = editor.model.domains.display_color_override;
  const std::optional<model::Index> before = override_index;
  // Choosing the domain already shown switches the override off: with 2 set, passing 2 clears it
  // and passing 3 sets 3.
  if (override_index && domain && *override_index == *domain) {
    override_index.reset();
  } else if (domain) {
    override_index = *domain;
  } else {
    override_index.reset();
  }
  if (override_index != before) editor.history.note_unrecorded_change();
  if (services.reset_tool_previews) services.reset_tool_previews(editor);
}

// The three panel resets each touch one field in all panels, so clearing offsets keeps rotation
// and zoom.
void reset_panel_view_offsets(EditorState& editor) {
  for (PanelViewState& view : editor.panel_view_states) view.view_offset = {0.0f, 0.0f};
}

void reset_panel_view_rotations(EditorState& editor) {
  for (PanelViewState& view : editor.panel_view_states) view.view_rotation = 0.0f;
}

void reset_panel_view_zooms(EditorState& editor) {
  for (PanelViewState& view : editor.panel_view_states) view.view_zoom = PanelViewState::kDefaultViewZoom;
}

void select_export_texture(EditorState& editor, std::size_t texture) {
  if (texture < editor.model.export_profile.textures.size()) editor.selected_export_texture = texture;
}

}  // namespace orvel::editor
