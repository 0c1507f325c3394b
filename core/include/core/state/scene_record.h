#pragma once

// The undo record of the scene's light properties: surface names, switches, texture-set
// assignments and symmetry, the active surface, and the texture sets' names, active
// layers, padding, reference resolutions and layer properties, saved as "scene.bin".

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/model/history_records.h"
#include "core/model/model.h"
#include "core/state/document_history.h"

namespace orvel {

model::SceneRecorderData scene_recorder_data(const model::Model& model);

// Writes "scene.bin" for the current model into the recorder's folder.
Result<void, DocumentFileError> record_scene(const HistoryRecorder& recorder, const EditorState& editor);

// The one way an editor action files a scene step: the scene is recorded, `change()` runs
// (false: it found nothing to act on), and the step labelled with the translation of `key`
// is kept only when a byte the document file saves differs afterwards. An action that changes
// nothing a file holds (the active layer activated again, a name given again, a missing
// target) files no step, so a saved document stays saved. True when `change()` acted.
bool scene_step(EditorState& editor, std::string_view key, const std::function<bool()>& change);

// Whether `data` can be put into `model`: the indices it would install name a surface, a
// texture set or a layer of the model as it will be after the restore.
bool scene_record_fits(const model::SceneRecorderData& data, const model::Model& model);
// Puts the saved properties back into the entries that exist in both.
void apply_scene_recorder_data(const model::SceneRecorderData& data, model::Model& model);

// What each surface's padded paint geometry is built from: whether it has a texture set, and
// that set's padding and reference resolution, in surface order.
struct PaddingSource {
  bool has_texture_set = false;
  std::uint32_t padding = 0;
  model::UVec2 reference_resolution{};
  bool operator==(const PaddingSource&) const = default;
};
std::vector<PaddingSource> surface_padding_sources(const model::Model& model);
// Flags for a rebuild the geometry of every surface whose source now differs from `was`.
void flag_repadded_surfaces(EditorState& editor, const std::vector<PaddingSource>& was);

class SceneHistoryRecord final : public FolderHistoryRecord {
 public:
  using FolderHistoryRecord::FolderHistoryRecord;
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) override;
};

// Saves the current properties into the counter-record, then puts the record's back when
// its file reads whole and fits the model; otherwise nothing changes.
std::unique_ptr<HistoryRecord> restore_scene_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                    EditorState& editor);

}  // namespace orvel
