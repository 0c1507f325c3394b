/*
 * Selects, shows and hides the triangles of one surface by rewriting the marks of its whole state
 * list through change_marks. If the recorded change succeeds, the action flags the runtime and
 * then notifies. Selection changes set gpu_dirty, while visibility changes set expanded_dirty.
 */
#include <string>

#include "core/state/editor_state.h"
#include "core/state/surface_actions.h"
#include "surface_action_support.h"

namespace orvel::editor {

namespace {

// Marks of the surface, changed under a surface record; the count is every triangle.
template <class Change>
bool change_marks(EditorState& editor, std::string_view key, std::size_t surface, Change&& change) {
  // The callback runs on every triangle, so conditions such as skipping hidden ones belong in the
  // callback.
  return surface_recorded(editor, key, surface, [&](model::MeshSurface& s) {
    for (model::TriangleState& t : s.source_triangle_states) change(t);
  });
}

// Indexes the surface without a check, so call it only after change_marks has returned true. It
// counts hidden triangles too.
std::string total(const EditorState& editor, std::size_t surface) {
  return std::to_string(editor.model.surfaces.surfaces[surface].source_triangle_states.size());
}

}  // namespace

void set_all_triangle_selection(EditorState& editor, std::size_t surface, bool selected) {
  const bool done = change_marks(editor, "history.surface.set_all_triangle_selection", surface, [&](auto& t) {
    // Hidden triangles keep their old mark, which shows again once they are made visible.
    if (t.visible != 0) t.selected = selected ? 1 : 0;
  });
  if (!done) return;
  surface_runtime(editor, surface).gpu_dirty = true;
  notify_info(editor, selected ? "notification.surface.triangles_selected" : "notification.surface.triangles_deselected",
              {{"count", total(editor, surface)}});
}

void invert_triangle_selection(EditorState& editor, std::size_t surface) {
  const bool done = change_marks(editor, "history.surface.invert_triangle_selection", surface, [](auto& t) {
    // Any nonzero mark counts as selected and becomes 0.
    if (t.visible != 0) t.selected = t.selected == 0 ? 1 : 0;
  });
  if (!done) return;
  surface_runtime(editor, surface).gpu_dirty = true;
  notify_info(editor, "notification.surface.selection_inverted", {{"count", total(editor, surface)}});
}

void set_all_triangle_visibility(EditorState& editor, std::size_t surface, bool visible) {
  const bool done = change_marks(editor, "history.surface.set_all_triangle_visibility", surface,
                                 [&](auto& t) { t.visible = visible ? 1 : 0; });
  if (!done) return;
  surface_runtime(editor, surface).expanded_dirty = true;
  notify_info(editor, visible ? "notification.surface.triangles_shown" : "notification.surface.triangles_hidden",
              {{"count", total(editor, surface)}});
}

void invert_triangle_visibility(EditorState& editor, std::size_t surface) {
  const bool done = change_marks(editor, "history.surface.invert_triangle_visibility", surface,
                                 [](auto& t) { t.visible = t.visible == 0 ? 1 : 0; });
  // Without a change, stop before the runtime and the count are looked up by index.
  if (!done) return;
  surface_runtime(editor, surface).expanded_dirty = true;
  notify_info(editor, "notification.surface.visibility_inverted", {{"count", total(editor, surface)}});
}

void hide_selected_triangles(EditorState& editor, std::size_t surface) {
  // Hides the unselected ones; those already hidden are counted again.
  std::size_t hidden = 0;
  const bool done = change_marks(editor, "history.surface.hide_selected_triangles", surface, [&](auto& t) {
    // Of 10 triangles with 4 selected, 6 are hidden and reported; a second call reports 6 again,
    // since visibility is not tested.
    if (t.selected == 0) {
      t.visible = 0;
      ++hidden;
    }
  });
  if (done) surface_runtime(editor, surface).expanded_dirty = true;
  // The count also stays 0 if the change never ran, so that case gets the second message.
  if (hidden > 0) {
    notify_info(editor, "notification.surface.unselected_hidden", {{"count", std::to_string(hidden)}});
  } else {
    notify_info(editor, "notification.surface.no_unselected_to_hide");
  }
}

}  // namespace orvel::editor
