#pragma once

// Reading a document file into a fresh document state.

#include <string_view>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/document/document_state.h"
#include "filesys/persistent_file.h"

namespace orvel {

// Reads `file` (its extension must be exactly `expected_extension`): zstd frames, skippable
// frames included, or plain MessagePack, told apart by the first four bytes. The model is
// checked before it is handed out; the history is empty. Prints "Document Read {}" and the
// timing line on standard output, extension errors on standard error. Safe on untrusted
// files; the caller's open document is never touched. Main thread.
Result<DocumentState, DocumentFileError> load_document(std::string_view expected_extension,
                                                       const PersistentFile& file);

}  // namespace orvel
