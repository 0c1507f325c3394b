#pragma once

// The undo records of layer stack edits: the layer span record (a run of layers of one
// texture set, saved as the zstd-compressed file "layers") and the layer order record (a
// move within the stack, kept in memory).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/model/texture_set.h"
#include "core/state/document_history.h"

namespace orvel {

enum class LayerSpanOutcome : std::uint8_t {
  Done,
  NoSuchTextureSet,
  SpanOutOfRange,  // start + span overflows or passes the set's layers
  WriteFailed,     // folder, file or write failure
};

// Writes "layers" into the recorder's folder: layers [start, start + span) of texture set
// `texture_set_idx`, its active layer, and `inserted_count`, the number of layers the
// action is about to insert at `start`. A partial file is no record.
LayerSpanOutcome record_layer_span(const HistoryRecorder& recorder, const std::vector<model::TextureSet>& sets,
                                   std::uint64_t texture_set_idx, std::uint64_t start, std::uint64_t span,
                                   std::uint64_t inserted_count);

// The same; on failure the folder is removed and none is returned.
std::optional<HistoryRecorder> record_layer_span_or_discard(HistoryRecorder recorder,
                                                            const std::vector<model::TextureSet>& sets,
                                                            std::uint64_t texture_set_idx, std::uint64_t start,
                                                            std::uint64_t span, std::uint64_t inserted_count);

class LayerSpanHistoryRecord final : public FolderHistoryRecord {
 public:
  using FolderHistoryRecord::FolderHistoryRecord;
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) override;
};

// Reads "layers", checks it against the model (its texture set, the span, every decoded
// layer's storages and canvases, the active layer it installs), saves the span it replaces
// into the counter-record, then puts the saved layers in place of the `inserted_count`
// layers at `start` and restores the active layer. Any failure changes nothing.
std::unique_ptr<HistoryRecord> restore_layer_span_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                         EditorState& editor);

class LayerOrderHistoryRecord final : public FolderHistoryRecord {
 public:
  LayerOrderHistoryRecord(HistoryRecorder header, std::optional<model::Index> active_layer_idx,
                          std::uint64_t texture_set_idx, std::uint64_t remove_idx, std::uint64_t insert_idx)
      : FolderHistoryRecord(std::move(header)),
        active_layer_idx(active_layer_idx),
        texture_set_idx(texture_set_idx),
        remove_idx(remove_idx),
        insert_idx(insert_idx) {}
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) override;

  std::optional<model::Index> active_layer_idx;
  std::uint64_t texture_set_idx;
  std::uint64_t remove_idx;  // restore takes the layer from here
  std::uint64_t insert_idx;  // and puts it back here
};

// Moves the layer back and sets the saved active layer when the indices still name layers;
// the counter-record moves it the other way (and holds no active layer when nothing moved).
std::unique_ptr<HistoryRecord> restore_layer_order_record(const LayerOrderHistoryRecord& record,
                                                          HistoryRecorder counter, EditorState& editor);

}  // namespace orvel
