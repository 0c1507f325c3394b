#pragma once

// The undo record of painting: the 256 x 256 canvas tiles a change is about to touch, each
// saved once per entry, the first time, as one LZ4-framed file "0", "1", ... in the entry's
// record folder.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/model/canvas.h"
#include "core/model/canvas_tile_record.h"
#include "core/document/document_file_error.h"
#include "core/state/document_history.h"

namespace orvel {

struct CanvasTileKey {
  std::uint64_t texture_set_idx = 0;
  std::uint64_t layer_idx = 0;
  std::uint64_t domain_idx = 0;
  std::uint64_t tile_idx = 0;
  friend bool operator==(const CanvasTileKey&, const CanvasTileKey&) = default;
};

struct CanvasTileKeyHash {
  std::size_t operator()(const CanvasTileKey& k) const noexcept;
};

struct CanvasRecorder {
  HistoryRecorder header;
  // A key goes in only once its file is written, so the count names the next file.
  std::unordered_set<CanvasTileKey, CanvasTileKeyHash> recorded_tiles;
  std::int32_t tile_size = model::kCanvasTileSize;
  // Set by the first tile the painting engine could not save: the entry is given up (see
  // save_tile_before_painting).
  std::optional<DocumentFileError> failure;

  explicit CanvasRecorder(HistoryRecorder h) : header(std::move(h)) {}
};

enum class RecordTileOutcome : std::uint8_t {
  Recorded,
  AlreadyRecorded,
  DirectoryFailed,  // the record folder cannot be made
  WriteFailed,      // the tile file cannot be created or written
  NoSuchTile,       // tile size, width or height below 1, or the tile outside the canvas
};

// Saves tile `tile_idx` of `canvas` (the layer's width x height) unless its key is already
// recorded.
RecordTileOutcome record_canvas_pages(CanvasRecorder& recorder, std::uint64_t texture_set_idx, std::uint64_t layer_idx,
                                      std::uint64_t domain_idx, std::int32_t width, std::int32_t height,
                                      const model::CanvasStorage& canvas, std::uint64_t tile_idx);

// The painting engine's save of a tile it is about to paint: record_canvas_pages, except that
// the first tile that cannot be saved gives the entry up (`failure` set), and a given-up entry
// saves and reads nothing more. So no tile is read twice, and none is read while a stroke's
// worker may be painting it: every job touching a tile is queued after the tile's one save.
void save_tile_before_painting(CanvasRecorder& recorder, std::uint64_t texture_set_idx, std::uint64_t layer_idx,
                               std::uint64_t domain_idx, std::int32_t width, std::int32_t height,
                               const model::CanvasStorage& canvas, std::uint64_t tile_idx);

class CanvasHistoryRecord final : public FolderHistoryRecord {
 public:
  explicit CanvasHistoryRecord(CanvasRecorder recorder)
      : FolderHistoryRecord(std::move(recorder.header)), tile_count_(recorder.recorded_tiles.size()) {}
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) override;
  // A record that saved no tile (a click that laid no dab, an undo of one) never made its
  // folder: it measures as empty, so that undoing or redoing several steps passes over it.
  Result<void, DocumentFileError> measure_size() override;
  std::size_t tile_count() const { return tile_count_; }

 private:
  std::size_t tile_count_;
};

std::unique_ptr<HistoryRecord> make_canvas_record(CanvasRecorder recorder);

// Writes the record's saved tiles back into the layers, file by file in name order, after
// saving each target tile's current content into the counter-record. A file that cannot
// be read or decoded, whose indices name no canvas, or whose texels do not match the tile's
// rectangle is skipped and adds nothing to the counter-record.
std::unique_ptr<HistoryRecord> restore_canvas_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                     EditorState& editor);

}  // namespace orvel
