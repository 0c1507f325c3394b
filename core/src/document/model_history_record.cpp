/*
 * Stores whole-model snapshots as compressed history files and swaps them back into the editor.
 * Restoring first records the current model under the counter recorder, then reads the old
 * snapshot, so the returned record can reverse the step. Failures during a restore do not stop it;
 * they are flagged in the shared restore_outcome for others to read.
 */
#include "core/document/model_history_record.h"
#include "core/state/restore_outcome.h"

#include <memory>

#include "core/document/new_document.h"
#include "core/model/byte_sink.h"
#include "core/model/history_reader.h"
#include "core/model/record_writer.h"
#include "core/state/editor_state.h"
#include "core/state/unrecorded_settings.h"
#include "../state/record_file.h"

namespace orvel {

namespace {

DocumentFileError write_failed() { return DocumentFileError(DocumentFileErrorKind::FileWriteFailed); }

}  // namespace

Result<void, DocumentFileError> record_model(const HistoryRecorder& recorder, const model::Model& model) {
  auto created = create_record_file(recorder, "model");
  if (!created) return Err{created.error()};
  // Ownership moves into `buffered` on the next line; the raw pointer is kept so the file can be
  // closed explicitly and a close error seen, which the destructor would drop.
  model::FdWriteTarget* file = created->get();
  model::BufferedFileSink buffered(std::move(*created));
  history_detail::CompressedBufferedSink compressed(buffered);
  if (!model::write_record_to(compressed, model)) return Err{write_failed()};
  // The order is fixed: finish pushes the last compressed bytes into `buffered`, flush moves them
  // to the file, and only then may it close.
  if (!compressed.finish()) return Err{write_failed()};
  // The snapshot counts only once its last bytes are in the file.
  if (!buffered.flush() || !file->close()) return Err{write_failed()};
  return {};
}

std::unique_ptr<HistoryRecord> restore_model_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                    EditorState& editor) {
  // Must come before the fields below are replaced, or the counter record would hold the restored
  // model instead of the current one.
  const bool written = record_model(counter, editor.model).ok();
  bool read_whole = false;
  auto folder = create_recorder_directory(record);
  if (folder) {
    auto read = model::read_model_history_file((*folder / "model").string());
    if (read) {
      read_whole = true;
      model::Model& saved = *read;
      // The saved layout is dropped, but its panel ids stay taken.
      for (const model::Panel& panel : saved.layout.panels) model::note_panel_id(panel.id_hash);
      // Takes both models while they are still whole, so it has to precede the moves out of
      // `saved`.
      keep_unrecorded_settings(saved, editor.model);
      editor.model.domains = std::move(saved.domains);
      editor.model.texture_sets = std::move(saved.texture_sets);
      editor.model.surfaces = std::move(saved.surfaces);
      editor.model.export_profile = std::move(saved.export_profile);
      reset_scene_runtime(editor);
    }
  }
  // A failed write does not block the restore, and a failed read leaves the editor's model as it
  // was. The counter record is returned in either case.
  if (!written) restore_outcome().unwritten = true;
  if (!read_whole) restore_outcome().nothing_restored = true;
  return std::make_unique<ModelHistoryRecord>(std::move(counter));
}

std::unique_ptr<HistoryRecord> ModelHistoryRecord::restore(HistoryRecorder counter, EditorState& editor) {
  return restore_model_record(header(), std::move(counter), editor);
}

}  // namespace orvel
