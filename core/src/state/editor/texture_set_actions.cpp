/*
 * Edits the texture sets of the model and their links to surfaces, along three paths. Creating and
 * removing a set change the list itself and use a whole-model record; renaming, assigning,
 * resolution and padding are scene steps that first check their target. Display settings are not
 * recorded as steps and merely note that something changed. The list of runtimes runs parallel to
 * the list of sets, so code that changes the sets must keep both in line, and surfaces refer to
 * sets by index.
 */
#include "core/state/texture_set_actions.h"

#include <memory>
#include <tuple>
#include <utility>

#include "core/document/model_history_record.h"
#include "core/state/editor_action.h"
#include "core/state/interaction_modal.h"
#include "core/state/scene_record.h"
#include "layer_edit_support.h"
#include "surface_action_support.h"

namespace orvel::editor {

namespace {

using namespace layer_edit;

// Whole-model entry.
template <class Change>
void model_recorded(EditorState& editor, std::string_view key, Change&& change) {
  // The first callback records the model, the second wraps the finished recorder in a history
  // record, and change does the edit itself.
  apply_recorded_action(
      editor.history, core_text_or_key(key), [&](const HistoryRecorder& r) { return record_model(r, editor.model); },
      [](HistoryRecorder r) { return std::make_unique<ModelHistoryRecord>(std::move(r)); }, change);
}

// A scene step whose target is looked up first: a missing one changes nothing. True when
// the change was made.
template <class Change>
bool scene_recorded(EditorState& editor, std::string_view key, bool found, Change&& change) {
  // Returning found tells the step whether anything was changed; change may index its target
  // without a check because it runs only when found is true.
  return scene_step(editor, key, [&] {
    if (found) change();
    return found;
  });
}

// Marks the expanded data of the surfaces that use set t as out of date. A surface without a set
// holds an empty optional, which compares unequal to any index.
void flag_surfaces_on(EditorState& editor, std::size_t t) {
  auto& surfaces = editor.model.surfaces.surfaces;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (surfaces[i].texture_set_idx == t) surface_runtime(editor, i).expanded_dirty = true;
  }
}

// Shared path of the three display setters. It does nothing while a modal is busy, and otherwise
// refreshes the panels even if there is no set t.
template <class Set>
void display_setting(EditorState& editor, std::size_t t, Set&& set) {
  if (editor.modal->busy()) return;
  if (model::TextureSet* s = set_at(editor, t)) {
    const auto display = [](const model::TextureSet& x) {
      return std::tuple{x.display_mode, x.uv_aspect_ratio, x.interpolation_mode};
    };
    // The three display values are compared before and after, so choosing the value already in use
    // does not count as a change to the document.
    const auto before = display(*s);
    set(*s);
    if (display(*s) != before) editor.history.note_unrecorded_change();
    sync_texture_set_runtimes(editor);
    mark_texture_set_display_dirty(editor, t);
  }
  refresh_panels(editor);
}

}  // namespace

void create_texture_set(EditorState& editor, std::string name) {
  if (editor.modal->busy()) return;
  model_recorded(editor, "history.texture_set.create", [&] {
    model::TextureSet set;
    set.name = std::move(name);
    set.reference_resolution = {4096, 4096};
    editor.model.texture_sets.push_back(std::move(set));
    // The sync runs inside the recorded change, so the runtimes are brought in line with the new
    // set before the notification goes out.
    sync_texture_set_runtimes(editor);
  });
  info(editor, "notification.texture_set.created");
}

void remove_texture_set(EditorState& editor, std::size_t t) {
  if (editor.modal->busy() || t >= editor.model.texture_sets.size()) return;
  model_recorded(editor, "history.texture_set.remove", [&] {
    // Its display state goes with it; the later runtimes move down with their sets.
    auto& runtimes = editor.texture_set_runtimes;
    // The runtimes may be fewer than the sets, hence the check of its own. Erasing at t, before
    // the sync, keeps each later runtime with its set.
    if (t < runtimes.size()) runtimes.erase(runtimes.begin() + static_cast<std::ptrdiff_t>(t));
    auto& sets = editor.model.texture_sets;
    sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(t));
    sync_texture_set_runtimes(editor);
    for (auto& surface : editor.model.surfaces.surfaces) {
      auto& idx = surface.texture_set_idx;
      if (!idx) continue;
      // Surfaces point at sets by index, so the links must follow the erase. When set 1 of three
      // is removed, a surface on 0 stays, one on 1 ends up without a set, and one on 2 now points
      // to 1.
      if (*idx == t) {
        idx.reset();
      } else if (*idx > t) {
        idx = *idx - 1;
      }
    }
    refresh_panels(editor);
  });
  info(editor, "notification.texture_set.removed");
}

void rename_texture_set(EditorState& editor, std::size_t t, std::string name) {
  const bool done = scene_recorded(editor, "history.texture_set.rename", set_at(editor, t) != nullptr,
                                   [&] {
                                     model::TextureSet& set = editor.model.texture_sets[t];
                                     // The name is copied, not moved, because the notification
                                     // after the step reads it again.
                                     set.name = name;
                                     set.identity.renew();
                                   });
  if (done) info(editor, "notification.texture_set.renamed", {{"name", name}});
}

void assign_texture_set_to_surface(EditorState& editor, std::size_t surface, std::size_t t) {
  const bool done =
      scene_recorded(editor, "history.texture_set.assign_to_surface", surface < editor.model.surfaces.surfaces.size(),
                     [&] {
                       // The padding sources have to be taken before the link changes;
                       // flag_repadded_surfaces needs the old state to tell which surfaces are
                       // affected.
                       const std::vector<PaddingSource> was = surface_padding_sources(editor.model);
                       editor.model.surfaces.surfaces[surface].texture_set_idx = t;
                       flag_repadded_surfaces(editor, was);
                     });
  if (done) info(editor, "notification.texture_set.assigned");
}

void set_texture_set_reference_resolution(EditorState& editor, std::size_t t, std::uint32_t width,
                                          std::uint32_t height) {
  const bool done = scene_recorded(editor, "history.texture_set.set_reference_resolution",
                                   set_at(editor, t) != nullptr,
                                   [&] { editor.model.texture_sets[t].reference_resolution = {width, height}; });
  if (done) info(editor, "notification.texture_set.reference_resolution_updated");
  // Runs after the step whether or not it was done, as for the padding below.
  flag_surfaces_on(editor, t);
}

void set_texture_set_padding(EditorState& editor, std::size_t t, std::uint32_t padding) {
  scene_recorded(editor, "history.texture_set.set_padding", set_at(editor, t) != nullptr,
                 [&] { editor.model.texture_sets[t].padding = padding; });
  flag_surfaces_on(editor, t);
}

void set_texture_set_display_mode(EditorState& editor, std::size_t t, model::TextureSetDisplayMode mode) {
  // Each setter passes just the assignment of its field; the modal check, comparison and redraw
  // are in display_setting.
  display_setting(editor, t, [&](model::TextureSet& s) { s.display_mode = mode; });
}

void set_texture_set_uv_aspect_ratio(EditorState& editor, std::size_t t, model::TextureSetUvAspectRatio ratio) {
  display_setting(editor, t, [&](model::TextureSet& s) { s.uv_aspect_ratio = ratio; });
}

void set_texture_set_interpolation_mode(EditorState& editor, std::size_t t, model::TextureSetInterpolationMode mode) {
  display_setting(editor, t, [&](model::TextureSet& s) { s.interpolation_mode = mode; });
}

}  // namespace orvel::editor
