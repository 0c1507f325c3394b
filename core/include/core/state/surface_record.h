#pragma once

// The undo record of one surface's normal map, symmetry and triangle states, saved as
// "surface.bin".

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/model/history_records.h"
#include "core/model/surface.h"
#include "core/state/document_history.h"

namespace orvel {

Result<void, DocumentFileError> record_surface(const HistoryRecorder& recorder, const model::MeshSurface& surface,
                                               std::uint64_t surface_idx);

// record_surface for surface `index` of the list: the recorder back when it was written;
// none, with its folder removed, when the index names no surface or the write failed.
std::optional<HistoryRecorder> try_record_surface(HistoryRecorder recorder,
                                                  const std::vector<model::MeshSurface>& surfaces, std::uint64_t index);

// Whether `data` can be put into `surfaces`: its index names a surface, a normal map has one
// pixel per texel of its resolution, and triangle states are one per triangle.
bool surface_record_fits(const model::SurfaceRecorderData& data, const std::vector<model::MeshSurface>& surfaces);

class SurfaceHistoryRecord final : public FolderHistoryRecord {
 public:
  using FolderHistoryRecord::FolderHistoryRecord;
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) override;
};

// Puts the saved state back into its surface after recording the surface's current state
// into the counter-record. A file that is missing, does not decode or does not fit changes
// nothing; the counter-record then has no file.
std::unique_ptr<HistoryRecord> restore_surface_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                      EditorState& editor);

}  // namespace orvel
