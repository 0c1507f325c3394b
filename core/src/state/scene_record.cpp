/*
 * Copies the scene's settings (names, visibility, texture set links, layer properties, padding)
 * into a plain struct stored in a history record, and puts them back when that record is restored.
 * An edit goes through scene_step, which compares the saved bytes from both sides of the change to
 * tell whether the model really moved. A restore writes the present state to the counter record,
 * checks the stored indices against the model, and applies the data only if they fit. Surfaces,
 * sets and layers are matched by position, so a restore neither adds nor removes one.
 */
#include "core/state/scene_record.h"
#include "core/state/restore_outcome.h"

#include <utility>
#include <vector>

#include "application/translation.h"
#include "core/document/document_controller.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "record_file.h"

namespace orvel {

namespace {

constexpr std::string_view kSceneFile = "scene.bin";

// An unset index fits any count. A set one must lie below it, so with a count of 0 only an unset
// index passes.
bool index_fits(const std::optional<model::Index>& index, std::size_t count) { return !index || *index < count; }

}  // namespace

// Entries are pushed in model order with none left out, because position is what
// apply_scene_recorder_data later matches on. Layers carry their properties but no pixels.
model::SceneRecorderData scene_recorder_data(const model::Model& model) {
  model::SceneRecorderData data;
  data.active_surface = model.surfaces.active_surface_idx;
  data.surfaces.reserve(model.surfaces.surfaces.size());
  for (const model::MeshSurface& s : model.surfaces.surfaces) {
    data.surfaces.push_back({s.name, s.visibility_mute, s.visibility_solo, s.texture_set_idx, s.symmetry});
  }
  data.texture_sets.reserve(model.texture_sets.size());
  for (const model::TextureSet& set : model.texture_sets) {
    model::SceneRecorderTextureSetData& t = data.texture_sets.emplace_back();
    t.name = set.name;
    t.active_layer_idx = set.active_layer_idx;
    t.padding = set.padding;
    t.reference_resolution = set.reference_resolution;
    t.layers.reserve(set.layers.size());
    for (const model::CanvasLayer& layer : set.layers) {
      t.layers.push_back({layer.name, layer.blend_factor, layer.visible, layer.blend_mode});
    }
  }
  return data;
}

// Gives one entry per surface, in surface order. A surface without a texture set, or with an index
// past the last set, keeps the default entry, so positions still line up when two lists are
// compared.
std::vector<PaddingSource> surface_padding_sources(const model::Model& model) {
  std::vector<PaddingSource> out;
  out.reserve(model.surfaces.surfaces.size());
  for (const model::MeshSurface& s : model.surfaces.surfaces) {
    PaddingSource& p = out.emplace_back();
    if (s.texture_set_idx && *s.texture_set_idx < model.texture_sets.size()) {
      p.has_texture_set = true;
      p.padding = model.texture_sets[*s.texture_set_idx].padding;
      p.reference_resolution = model.texture_sets[*s.texture_set_idx].reference_resolution;
    }
  }
  return out;
}

// The list `was` must have been taken before the model changed. A surface with no old entry counts
// as changed, and one without a runtime is passed over.
void flag_repadded_surfaces(EditorState& editor, const std::vector<PaddingSource>& was) {
  const std::vector<PaddingSource> now = surface_padding_sources(editor.model);
  for (std::size_t i = 0; i < now.size() && i < editor.surface_runtimes.size(); ++i) {
    if (i >= was.size() || was[i] != now[i]) editor.surface_runtimes[i].expanded_dirty = true;
  }
}

Result<void, DocumentFileError> record_scene(const HistoryRecorder& recorder, const EditorState& editor) {
  return history_detail::write_record_file(recorder, kSceneFile, scene_recorder_data(editor.model));
}

// Returns what `change` returned, even when no saved byte differs: setting a name to the value it
// already has can return true here while the history action is told false.
bool scene_step(EditorState& editor, std::string_view key, const std::function<bool()>& change) {
  bool acted = false;
  // Must be read ahead of the action below, since `change` edits the model in place.
  const std::vector<std::byte> before = saved_field_bytes(editor.model);
  apply_recorded_action(
      editor.history, core_text_or_key(key), [&](const HistoryRecorder& r) { return record_scene(r, editor); },
      [](HistoryRecorder r) { return std::make_unique<SceneHistoryRecord>(std::move(r)); },
      [&] {
        acted = change();
        if (!acted) return false;
        // Fields that could not be read (a cell being written) count as changed.
        const std::vector<std::byte> after = saved_field_bytes(editor.model);
        return before.empty() || after.empty() || after != before;
      });
  return acted;
}

// Only positions present in both the record and the model are checked, the same ones that get
// applied. One bad index refuses the whole record: an active layer of 2 in a set that now has 2
// layers fails, as the last valid index is 1.
bool scene_record_fits(const model::SceneRecorderData& data, const model::Model& model) {
  const auto& surfaces = model.surfaces.surfaces;
  if (!index_fits(data.active_surface, surfaces.size())) return false;
  for (std::size_t i = 0; i < data.surfaces.size() && i < surfaces.size(); ++i) {
    if (!index_fits(data.surfaces[i].texture_set_idx, model.texture_sets.size())) return false;
  }
  for (std::size_t i = 0; i < data.texture_sets.size() && i < model.texture_sets.size(); ++i) {
    if (!index_fits(data.texture_sets[i].active_layer_idx, model.texture_sets[i].layers.size())) return false;
  }
  return true;
}

// Does no index checks of its own, so scene_record_fits must have passed for the same data and
// model.
void apply_scene_recorder_data(const model::SceneRecorderData& data, model::Model& model) {
  model.surfaces.active_surface_idx = data.active_surface;
  auto& surfaces = model.surfaces.surfaces;
  for (std::size_t i = 0; i < data.surfaces.size() && i < surfaces.size(); ++i) {
    const auto& saved = data.surfaces[i];
    // Compared before the name is overwritten on the next line; afterwards the two would always
    // match and the identity would never be renewed.
    if (surfaces[i].name != saved.name) surfaces[i].identity.renew();
    surfaces[i].name = saved.name;
    surfaces[i].texture_set_idx = saved.texture_set_idx;
    surfaces[i].symmetry = saved.symm_config;
    surfaces[i].visibility_mute = saved.visibility_mute;
    surfaces[i].visibility_solo = saved.visibility_solo;
  }
  for (std::size_t i = 0; i < data.texture_sets.size() && i < model.texture_sets.size(); ++i) {
    const auto& saved = data.texture_sets[i];
    model::TextureSet& set = model.texture_sets[i];
    // Undoing a rename is a rename too: the set's card starts afresh.
    if (set.name != saved.name) set.identity.renew();
    set.name = saved.name;
    set.active_layer_idx = saved.active_layer_idx;
    // A record without padding or reference resolution leaves the set's current value alone.
    if (saved.padding) set.padding = *saved.padding;
    if (saved.reference_resolution) set.reference_resolution = *saved.reference_resolution;
    for (std::size_t j = 0; j < saved.layers.size() && j < set.layers.size(); ++j) {
      const auto& layer = saved.layers[j];
      set.layers[j].name = layer.name;
      set.layers[j].blend_factor = layer.blend_factor;
      set.layers[j].visible = layer.visible;
      set.layers[j].blend_mode = layer.blend_mode;
    }
  }
}

std::unique_ptr<HistoryRecord> restore_scene_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                    EditorState& editor) {
  // The counter record has to hold the state from before the restore, so it is written before
  // anything is applied.
  const bool written = record_scene(counter, editor).ok();
  const auto data = history_detail::read_record_file_as<model::SceneRecorderData>(record, kSceneFile);
  const bool fits = data && scene_record_fits(*data, editor.model);
  if (fits) {
    // Taken before the data is applied, as the old padding cannot be read from the model
    // afterwards.
    const std::vector<PaddingSource> was = surface_padding_sources(editor.model);
    apply_scene_recorder_data(*data, editor.model);
    // Surfaces whose padding changed build their paint geometry again before the next stroke.
    flag_repadded_surfaces(editor, was);
  }
  if (!written) restore_outcome().unwritten = true;
  if (!fits) restore_outcome().nothing_restored = true;
  // The record is returned even if writing or reading failed; the two flags above are how the
  // caller learns of it.
  return std::make_unique<SceneHistoryRecord>(std::move(counter));
}

std::unique_ptr<HistoryRecord> SceneHistoryRecord::restore(HistoryRecorder counter, EditorState& editor) {
  return restore_scene_record(header(), std::move(counter), editor);
}

}  // namespace orvel
