#pragma once

// The undo history's whole-model snapshot: the file "model" of a record folder.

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

}  // namespace orvel
