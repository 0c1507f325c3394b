/*
 * Saves canvas tiles to numbered files before they are painted over, and puts them back on undo or
 * redo. A recorder stores each tile at most once, so a file holds the texels from before the first
 * change. Restoring reads the files in order, first saves the present texels into a counter record
 * and then pastes the old ones, so the counter record leads back again. Faults met while restoring
 * are reported through the flags of restore_outcome, and the remaining tiles are still tried.
 */
#include "core/state/canvas_record.h"
#include "core/state/canvas_record_changes.h"
#include "core/state/restore_outcome.h"

#include <string>
#include <utility>

#include "core/model/byte_sink.h"
#include "core/state/editor_state.h"

namespace orvel {

namespace {

// The seed takes part in each step, so the order in which values are mixed in affects the hash.
std::size_t mix(std::size_t seed, std::uint64_t v) {
  return seed ^ (std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// The canvas a record file names, if it still is one.
template <class Model>
auto target_canvas(Model& model, const model::CanvasTileRecord& r, model::IVec2& resolution)
    -> decltype(model.texture_sets[0].layers[0].domain_storages[0].canvas_storage()) {
  // The indices come from a file and the model may have changed since, so each is checked before
  // use. resolution is set only when all three are in range, and the result is still null if that
  // storage is not a canvas.
  if (r.texture_set_idx >= model.texture_sets.size()) return nullptr;
  auto& set = model.texture_sets[r.texture_set_idx];
  if (r.layer_idx >= set.layers.size()) return nullptr;
  auto& layer = set.layers[r.layer_idx];
  if (r.domain_idx >= layer.domain_storages.size()) return nullptr;
  resolution = layer.resolution;
  return layer.domain_storages[r.domain_idx].canvas_storage();
}

}  // namespace

std::size_t CanvasTileKeyHash::operator()(const CanvasTileKey& k) const noexcept {
  return mix(mix(mix(mix(0, k.texture_set_idx), k.layer_idx), k.domain_idx), k.tile_idx);
}

RecordTileOutcome record_canvas_pages(CanvasRecorder& recorder, std::uint64_t texture_set_idx, std::uint64_t layer_idx,
                                      std::uint64_t domain_idx, std::int32_t width, std::int32_t height,
                                      const model::CanvasStorage& canvas, std::uint64_t tile_idx) {
  const CanvasTileKey key{texture_set_idx, layer_idx, domain_idx, tile_idx};
  // The first save wins: by a second call the tile may already be painted, and saving it again
  // would lose the old texels.
  if (recorder.recorded_tiles.contains(key)) return RecordTileOutcome::AlreadyRecorded;
  const auto rect = model::canvas_tile_rect(recorder.tile_size, width, height, tile_idx);
  // The canvas is the layer's size; one that is not would be read outside its pages.
  if (!rect || rect->x0 + rect->width > canvas.width() || rect->y0 + rect->height > canvas.height()) {
    return RecordTileOutcome::NoSuchTile;
  }
  const model::CanvasTileRecord where{texture_set_idx, layer_idx, domain_idx, recorder.tile_size, tile_idx, {}};
  // Kept between tiles: a stroke saves many, and fresh buffers of this size cost page faults.
  thread_local std::vector<std::byte> encoded;
  thread_local model::ByteBuffer file_bytes;
  // clear keeps the capacity, which is what makes the thread-local buffer worth keeping.
  encoded.clear();
  model::encode_canvas_tile(where, canvas, *rect, encoded);
  model::lz4_frame_compress(encoded, file_bytes);

  // The name is the number of tiles saved so far, giving 0, 1, 2 and so on. Restoring counts the
  // files and reads them by these names, so the numbers must have no gaps.
  auto file = create_record_file(recorder.header, std::to_string(recorder.recorded_tiles.size()));
  if (!file) {
    return file.error().kind() == DocumentFileErrorKind::FileSystemPermissionDenied ? RecordTileOutcome::DirectoryFailed
                                                                                     : RecordTileOutcome::WriteFailed;
  }
  // The pointer is taken before the file moves into the sink, because close must still be called
  // on it after the flush.
  model::FdWriteTarget* target = file->get();
  model::BufferedFileSink sink(std::move(*file));
  // A tile whose last bytes did not reach the file is not recorded: the next request
  // writes it again under the same name.
  if (!sink.write_all(file_bytes.bytes()) || !sink.flush() || !target->close()) return RecordTileOutcome::WriteFailed;
  // Inserted only after a successful close. This also advances the next file name.
  recorder.recorded_tiles.insert(key);
  return RecordTileOutcome::Recorded;
}

// Must be called before the tile's texels change, since it saves whatever the canvas holds now.
void save_tile_before_painting(CanvasRecorder& recorder, std::uint64_t texture_set_idx, std::uint64_t layer_idx,
                               std::uint64_t domain_idx, std::int32_t width, std::int32_t height,
                               const model::CanvasStorage& canvas, std::uint64_t tile_idx) {
  // The first failure is kept and stops further saving, as the record can no longer be complete.
  if (recorder.failure) return;
  switch (record_canvas_pages(recorder, texture_set_idx, layer_idx, domain_idx, width, height, canvas, tile_idx)) {
    case RecordTileOutcome::DirectoryFailed:
      recorder.failure = DocumentFileError(DocumentFileErrorKind::FileSystemPermissionDenied);
      break;
    case RecordTileOutcome::WriteFailed:
      recorder.failure = DocumentFileError(DocumentFileErrorKind::FileWriteFailed);
      break;
    // A tile already saved or outside the canvas is not a failure of the record.
    default:
      break;
  }
}

std::unique_ptr<HistoryRecord> make_canvas_record(CanvasRecorder recorder) {
  return std::make_unique<CanvasHistoryRecord>(std::move(recorder));
}

namespace {

// restore_canvas_record; fewer tiles put back than `saved_tiles` (the tiles the record saved)
// is a restore in part.
std::unique_ptr<HistoryRecord> restore_tiles(const HistoryRecorder& record, HistoryRecorder counter_header,
                                             EditorState& editor, std::optional<std::size_t> saved_tiles) {
  // Collects the texels about to be overwritten and becomes the returned record.
  CanvasRecorder counter(std::move(counter_header));
  const std::optional<std::size_t> count = count_record_files(record);
  std::size_t restored = 0;
  bool written = true;
  for (std::size_t n = 0; count && n < *count; ++n) {
    const auto file = read_record_file(record, std::to_string(n));
    // An unreadable file is skipped without ending the loop; the count below then shows the
    // restore was not whole.
    if (!file) continue;
    thread_local model::ByteBuffer scratch;
    auto tile = model::read_canvas_tile_file(*file, scratch);
    if (!tile) continue;
    model::IVec2 resolution{};
    model::CanvasStorage* canvas = target_canvas(editor.model, *tile, resolution);
    if (canvas == nullptr) continue;
    std::optional<model::CanvasTileRect> rect;
    if (tile->data) {
      // Checked before anything is saved or written: a tile that does not fit changes nothing.
      rect = model::canvas_tile_rect(tile->tile_size, resolution[0], resolution[1], tile->tile_idx);
      if (!rect || !model::canvas_tile_fits(*tile->data, *rect, *canvas)) continue;
    }
    // Has to come before the paste, or the counter record would hold the restored texels instead
    // of the present ones.
    const RecordTileOutcome saved = record_canvas_pages(counter, tile->texture_set_idx, tile->layer_idx,
                                                       tile->domain_idx, resolution[0], resolution[1], *canvas,
                                                       tile->tile_idx);
    // A failed save does not hold back the paste. It is only reported, as the way back is then
    // incomplete.
    if (saved == RecordTileOutcome::DirectoryFailed || saved == RecordTileOutcome::WriteFailed) written = false;
    // A tile without data pastes nothing but still counts as restored.
    if (tile->data) model::paste_canvas_tile(*tile->data, *rect, *canvas);
    ++restored;
  }
  // Comparing with saved_tiles catches files that have vanished: if 5 tiles were saved and 4 files
  // remain, restoring all 4 is still only a part.
  const bool whole = count && restored == *count && (!saved_tiles || restored == *saved_tiles);
  if (!written) restore_outcome().unwritten = true;
  // Picks one of two flags by whether anything was put back. Flags are only raised here, never
  // cleared.
  if (!whole) (restored == 0 ? restore_outcome().nothing_restored : restore_outcome().partly_restored) = true;
  return make_canvas_record(std::move(counter));
}

}  // namespace

std::unique_ptr<HistoryRecord> restore_canvas_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                     EditorState& editor) {
  // The number of saved tiles is not known on this path, so only the files found can be checked.
  return restore_tiles(record, std::move(counter), editor, std::nullopt);
}

// Answers true whenever the comparison cannot be made, such as for a missing file, a vanished
// layer or a tile that no longer fits. False means the record is empty or every saved tile equals
// the canvas.
bool canvas_record_changed_texels(const CanvasHistoryRecord& record, const model::Model& model) {
  if (record.tile_count() == 0) return false;
  const HistoryRecorder& header = *record.recorder();
  const std::optional<std::size_t> count = count_record_files(header);
  if (!count || *count != record.tile_count()) return true;
  thread_local model::ByteBuffer scratch;
  for (std::size_t n = 0; n < *count; ++n) {
    const auto file = read_record_file(header, std::to_string(n));
    if (!file) return true;
    const auto tile = model::read_canvas_tile_file(*file, scratch);
    if (!tile || !tile->data) return true;
    model::IVec2 resolution{};
    const model::CanvasStorage* canvas = target_canvas(model, *tile, resolution);
    if (canvas == nullptr) return true;
    const auto rect = model::canvas_tile_rect(tile->tile_size, resolution[0], resolution[1], tile->tile_idx);
    if (!rect || !model::canvas_tile_fits(*tile->data, *rect, *canvas)) return true;
    if (!(model::copy_canvas_tile(*canvas, *rect) == *tile->data)) return true;
  }
  return false;
}

Result<void, DocumentFileError> CanvasHistoryRecord::measure_size() {
  // With no tiles there is nothing to measure, so the folder is not looked at.
  if (tile_count_ == 0) return {};
  return FolderHistoryRecord::measure_size();
}

std::unique_ptr<HistoryRecord> CanvasHistoryRecord::restore(HistoryRecorder counter, EditorState& editor) {
  // Passing the tile count lets missing files show up as a partial restore.
  return restore_tiles(header(), std::move(counter), editor, tile_count_);
}

}  // namespace orvel
