/*
 * Saves a run of neighbouring layers of one texture set to a compressed record file and swaps it
 * back in on restore. Before the model changes, the restore writes a counter-record of the layers
 * it is about to remove, with the two counts exchanged, so undo and redo share one path. A move of
 * a single layer writes no layers: its record holds the indices and the active layer in memory.
 * Trouble is reported through restore_outcome(), which note_step reads once the restore returns.
 */
#include "core/state/layer_record.h"
#include "core/state/restore_outcome.h"

#include <utility>

#include "core/model/history_reader.h"
#include "core/model/record_writer.h"
#include "core/state/editor_state.h"
#include "core/state/unrecorded_settings.h"
#include "record_file.h"

namespace orvel {

namespace {

constexpr std::string_view kLayersFile = "layers";

// The LayerSpanData map straight from the model's layers, so nothing is copied to write it.
model::WriteResult write_span(model::RecordEncoder& out, const model::TextureSet& set, std::uint64_t texture_set_idx,
                              std::uint64_t start, std::uint64_t span, std::uint64_t inserted_count) {
  // The header promises five entries, so a key added or dropped below has to change this count
  // too.
  ORVEL_WRITE_TRY(out.write_map_header(5));
  ORVEL_WRITE_TRY(out.write_key("texture_set_idx"));
  ORVEL_WRITE_TRY(out.write_uint(texture_set_idx));
  ORVEL_WRITE_TRY(out.write_key("start"));
  ORVEL_WRITE_TRY(out.write_uint(start));
  ORVEL_WRITE_TRY(out.write_key("inserted_count"));
  ORVEL_WRITE_TRY(out.write_uint(inserted_count));
  ORVEL_WRITE_TRY(out.write_key("active_layer_idx"));
  // A missing active layer is written as nil rather than left out, which keeps the entry count at
  // five.
  ORVEL_WRITE_TRY(set.active_layer_idx ? out.write_uint(*set.active_layer_idx) : out.write_nil());
  ORVEL_WRITE_TRY(out.write_key("layers"));
  ORVEL_WRITE_TRY(out.write_array_header(span));
  for (std::uint64_t i = start; i < start + span; ++i) ORVEL_WRITE_TRY(out.write_value(set.layers[i]));
  return {};
}

}  // namespace

// `span` layers are stored, while `inserted_count` says how many will stand in their place after
// the edit. Replacing two layers at 3 with one stores span 2 and inserted_count 1; the restore
// then removes one layer at 3 and inserts the two.
LayerSpanOutcome record_layer_span(const HistoryRecorder& recorder, const std::vector<model::TextureSet>& sets,
                                   std::uint64_t texture_set_idx, std::uint64_t start, std::uint64_t span,
                                   std::uint64_t inserted_count) {
  if (texture_set_idx >= sets.size()) return LayerSpanOutcome::NoSuchTextureSet;
  const model::TextureSet& set = sets[texture_set_idx];
  std::uint64_t end = 0;
  // A plain sum could wrap for a huge start and pass the range test. An empty span is valid, even
  // at the end of the list, and describes a pure insertion.
  if (__builtin_add_overflow(start, span, &end) || end > set.layers.size()) return LayerSpanOutcome::SpanOutOfRange;
  auto created = create_record_file(recorder, kLayersFile);
  if (!created) return LayerSpanOutcome::WriteFailed;
  // Taken before the move, because the sink owns the file afterwards and close() is still needed
  // below.
  model::FdWriteTarget* file = created->get();
  model::BufferedFileSink buffered(std::move(*created));
  history_detail::CompressedBufferedSink compressed(buffered);
  model::RecordEncoder encoder(compressed);
  if (!write_span(encoder, set, texture_set_idx, start, span, inserted_count)) return LayerSpanOutcome::WriteFailed;
  // The order matters: finish() pushes the last compressed bytes into the buffer, flush() hands
  // the buffer to the file, and close() can still report a failed write.
  if (!compressed.finish() || !buffered.flush() || !file->close()) return LayerSpanOutcome::WriteFailed;
  return LayerSpanOutcome::Done;
}

// On any failure the recorder's folder is removed, so a partly written file is not left behind for
// a record that will not exist.
std::optional<HistoryRecorder> record_layer_span_or_discard(HistoryRecorder recorder,
                                                            const std::vector<model::TextureSet>& sets,
                                                            std::uint64_t texture_set_idx, std::uint64_t start,
                                                            std::uint64_t span, std::uint64_t inserted_count) {
  if (record_layer_span(recorder, sets, texture_set_idx, start, span, inserted_count) != LayerSpanOutcome::Done) {
    remove_recorder_directory(recorder.id);
    return std::nullopt;
  }
  return recorder;
}

std::unique_ptr<HistoryRecord> restore_layer_span_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                         EditorState& editor) {
  // Nothing changes unless the record is read and its counter-record written whole.
  auto unchanged = [&] {
    // note_step reads both flags: the first gives the returned record a fresh content version, the
    // second marks the document as not having reached the recorded state.
    restore_outcome().unwritten = true;
    restore_outcome().nothing_restored = true;
    return std::make_unique<LayerSpanHistoryRecord>(std::move(counter));
  };
  auto folder = create_recorder_directory(record);
  if (!folder) return unchanged();
  // Checked against the model before anything changes: a span that no longer fits, or
  // layers whose storages or canvases do not match the domains, are refused whole.
  auto read = model::read_layer_span_file((*folder / kLayersFile).string(), editor.model);
  if (!read) return unchanged();
  model::LayerSpanData& span = *read;
  // The counts trade places: the layers standing there now are stored, and the number about to be
  // inserted becomes what the counter-record will remove.
  const auto outcome = record_layer_span(counter, editor.model.texture_sets, span.texture_set_idx, span.start,
                                         span.inserted_count, span.layers.size());
  if (outcome != LayerSpanOutcome::Done) return unchanged();
  auto& set = editor.model.texture_sets[span.texture_set_idx];
  // Has to run before the erase, since it reads the layers that are about to go.
  keep_unrecorded_layer_settings(span.layers, std::span<const model::CanvasLayer>(set.layers).subspan(
                                                  span.start, span.inserted_count));
  const auto first = set.layers.begin() + static_cast<std::ptrdiff_t>(span.start);
  set.layers.erase(first, first + static_cast<std::ptrdiff_t>(span.inserted_count));
  // The position is computed again because the erase invalidated `first`.
  set.layers.insert(set.layers.begin() + static_cast<std::ptrdiff_t>(span.start),
                    std::make_move_iterator(span.layers.begin()), std::make_move_iterator(span.layers.end()));
  set.active_layer_idx = span.active_layer_idx;
  return std::make_unique<LayerSpanHistoryRecord>(std::move(counter));
}

std::unique_ptr<HistoryRecord> LayerSpanHistoryRecord::restore(HistoryRecorder counter, EditorState& editor) {
  return restore_layer_span_record(header(), std::move(counter), editor);
}

std::unique_ptr<HistoryRecord> restore_layer_order_record(const LayerOrderHistoryRecord& record,
                                                          HistoryRecorder counter, EditorState& editor) {
  auto back = std::make_unique<LayerOrderHistoryRecord>(std::move(counter), std::nullopt, record.texture_set_idx,
                                                        record.insert_idx, record.remove_idx);
  auto& sets = editor.model.texture_sets;
  if (record.texture_set_idx < sets.size()) {
    auto& set = sets[record.texture_set_idx];
    const std::size_t count = set.layers.size();
    // Checked against the count before the removal. An insert_idx of count - 1 is then the end of
    // the shortened list, which is still a valid place to insert.
    if (record.remove_idx < count && record.insert_idx < count) {
      back->active_layer_idx = set.active_layer_idx;
      model::CanvasLayer moved = std::move(set.layers[record.remove_idx]);
      set.layers.erase(set.layers.begin() + static_cast<std::ptrdiff_t>(record.remove_idx));
      // insert_idx counts positions after the removal: with A B C D, remove_idx 0 and insert_idx 2
      // give B C A D. The way back takes from 2 and inserts at 0.
      set.layers.insert(set.layers.begin() + static_cast<std::ptrdiff_t>(record.insert_idx), std::move(moved));
      set.active_layer_idx = record.active_layer_idx;
    }
  }
  // The move is already applied and `back` holds it in memory, so a failed folder is flagged
  // without undoing anything.
  if (!create_recorder_directory(*back->recorder())) restore_outcome().unwritten = true;
  return back;
}

std::unique_ptr<HistoryRecord> LayerOrderHistoryRecord::restore(HistoryRecorder counter, EditorState& editor) {
  return restore_layer_order_record(*this, std::move(counter), editor);
}

}  // namespace orvel
