/*
 * Stores one surface's normal map, symmetry and triangle states in a history record and puts them
 * back. The record names its surface by index, so a restore must read the file before it knows
 * which surface to save into the counter record. It then swaps the stored values in and marks the
 * surface's runtime data for rebuilding.
 */
#include "core/state/surface_record.h"
#include "core/state/restore_outcome.h"

#include <utility>

#include "core/state/editor_state.h"
#include "record_file.h"

namespace orvel {

namespace {

constexpr std::string_view kSurfaceFile = "surface.bin";

}  // namespace

Result<void, DocumentFileError> record_surface(const HistoryRecorder& recorder, const model::MeshSurface& surface,
                                               std::uint64_t surface_idx) {
  model::SurfaceRecorderData data;
  data.surface_idx = surface_idx;
  data.normal_map = surface.normal_map;  // the pixels are shared, not copied
  data.symmetry = surface.symmetry;
  data.triangle_states = surface.source_triangle_states;
  return history_detail::write_record_file(recorder, kSurfaceFile, data);
}

// Gives the recorder back only if the surface was written. An index out of range or a failed write
// removes the recorder's directory, so no half-made record stays behind.
std::optional<HistoryRecorder> try_record_surface(HistoryRecorder recorder,
                                                  const std::vector<model::MeshSurface>& surfaces,
                                                  std::uint64_t index) {
  if (index < surfaces.size() && record_surface(recorder, surfaces[index], index)) return recorder;
  remove_recorder_directory(recorder.id);
  return std::nullopt;
}

// The surface index is tested first because the later checks look into that surface. Triangle
// states must match the mesh one to one: 12 triangles need exactly 12 states.
bool surface_record_fits(const model::SurfaceRecorderData& data, const std::vector<model::MeshSurface>& surfaces) {
  if (data.surface_idx >= surfaces.size()) return false;
  const model::MeshSurface& surface = surfaces[data.surface_idx];
  if (data.normal_map) {
    const auto texels = model::canvas_texel_count(data.normal_map->resolution[0], data.normal_map->resolution[1]);
    if (!texels || *texels != data.normal_map->pixels.size()) return false;
  }
  if (data.triangle_states && data.triangle_states->size() != surface.source_mesh.triangle_count()) return false;
  return true;
}

std::unique_ptr<HistoryRecord> restore_surface_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                      EditorState& editor) {
  auto& surfaces = editor.model.surfaces.surfaces;
  const auto data = history_detail::read_record_file_as<model::SurfaceRecorderData>(record, kSurfaceFile);
  const bool fits = data && surface_record_fits(*data, surfaces);
  bool written = false;
  if (fits) {
    const std::size_t i = static_cast<std::size_t>(data->surface_idx);
    // Saves the current surface before the lines below overwrite it. If the data did not fit, this
    // is skipped and both outcome flags end up set.
    written = record_surface(counter, surfaces[i], i).ok();
    model::MeshSurface& surface = surfaces[i];
    // A surface may have no runtime entry yet; the model is then restored without the runtime
    // steps.
    model::SurfaceRuntime* runtime = i < editor.surface_runtimes.size() ? &editor.surface_runtimes[i] : nullptr;
    // Tests the map being replaced, so this must come before the assignment to surface.normal_map.
    // If the write guard is not ok, the cell is left as it is.
    if (runtime && surface.normal_map) {
      if (auto guard = runtime->normal_map_gpu->write(); guard.ok()) (*guard)->reset();
    }
    if (runtime) runtime->normal_map_refusal.reset();
    // Assigned even when the record holds no map, which clears the surface's map. Symmetry and
    // triangle states differ: when absent, the current ones stay.
    surface.normal_map = data->normal_map;
    if (data->symmetry) surface.symmetry = *data->symmetry;
    if (data->triangle_states) {
      surface.source_triangle_states = *data->triangle_states;
      if (runtime) {
        runtime->source_dirty = true;
        runtime->expanded_dirty = true;
        runtime->gpu_dirty = true;
      }
    }
  }
  if (!written) restore_outcome().unwritten = true;
  if (!fits) restore_outcome().nothing_restored = true;
  return std::make_unique<SurfaceHistoryRecord>(std::move(counter));
}

std::unique_ptr<HistoryRecord> SurfaceHistoryRecord::restore(HistoryRecorder counter, EditorState& editor) {
  return restore_surface_record(header(), std::move(counter), editor);
}

}  // namespace orvel
