#pragma once

// The undo history's whole-model snapshot: the file "model" of a record folder.

#include <memory>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/model/model.h"
#include "core/state/document_history.h"

namespace orvel {

// Writes `model` into "<record folder>/model" as one zstd frame (level 3) holding the
// bare Model map, through an 8 KiB buffered file writer; an existing file is replaced (the
// file is made by create_record_file: 0600, never through a link).
// FileSystemPermissionDenied when the record folder cannot be made, FileWriteFailed for
// every later failure, the last flush and the close included (a partial file stays).
Result<void, DocumentFileError> record_model(const HistoryRecorder& recorder, const model::Model& model);

// The undo record of a structural edit: the whole model as it was, in "model".
class ModelHistoryRecord final : public FolderHistoryRecord {
 public:
  using FolderHistoryRecord::FolderHistoryRecord;
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) override;
  bool restores_whole_model() const override { return true; }
};

// Saves the current model into the counter-record, then, when "model" reads whole and
// passes validate_model, replaces the domains, texture sets, surfaces (with fresh runtimes
// and placeholder) and export profile; the export texture selection is cleared. What no
// record covers stays as it is now: the panel layout, the references, and the settings
// changed without a record (layer alpha lock, domain editing flags and display colour
// override, texture-set display settings) of every layer, domain and set found again (by
// position when the list kept its length, else by name and occurrence).
// A file that is missing or fails changes nothing.
std::unique_ptr<HistoryRecord> restore_model_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                    EditorState& editor);

}  // namespace orvel
