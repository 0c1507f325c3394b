#pragma once

// The undo record of the export profile: the whole list of export textures, saved as the
// LZ4-framed MessagePack file "export_profile.bin".

#include <cstdint>
#include <memory>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/state/document_history.h"

namespace orvel {

Result<void, DocumentFileError> record_export_profile(const HistoryRecorder& recorder, const EditorState& editor);

class ExportProfileHistoryRecord final : public FolderHistoryRecord {
 public:
  using FolderHistoryRecord::FolderHistoryRecord;
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) override;
};

// Saves the current export textures into the counter-record, then puts the recorded list
// back with fresh ids and no selected export texture. A file that is missing, too large or
// does not decode changes nothing.
std::unique_ptr<HistoryRecord> restore_export_profile_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                             EditorState& editor);

}  // namespace orvel
