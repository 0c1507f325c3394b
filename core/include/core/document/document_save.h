#pragma once

// Writing the whole document model to its file, compressed (one zstd frame) or plain.

#include <cstdint>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/model/model.h"
#include "filesys/persistent_file.h"

namespace orvel {

struct SaveOptions {
  bool compress = true;         // write the zstd form
  bool stream_to_file = false;  // write as the records are walked instead of in memory first
};

// How the bytes reach the file. The direct routes stream into a temporary file beside the
// target; the in-memory routes build every byte first and hand them to PersistentFile::write.
enum class SaveRoute : std::uint8_t {
  CompressedDirect,    // zstd, 32 KiB output buffer, straight into the file
  PlainDirect,         // plain, through an 8 KiB buffered file writer
  PlainInMemory,       // plain, built in memory
  CompressedInMemory,  // zstd, built in memory; only where the direct open is unsupported
};

// The route the options select (the in-memory compressed route is only a fallback).
SaveRoute save_route(const SaveOptions& options);

// Saves `model` to `file`, printing the route's timing lines on standard output. The old
// file is replaced only once the new content is complete and synced: on any failure it is
// left as it was. Only a file-system file can be written. A failure of the file system
// underneath (full disk, file-size limit, I/O error) is FileWriteFailed at any stage, with
// the system's reason in a "Document write failed: {}" line on standard error. Main thread;
// reads the model only (a paint colour being changed fails the save with SerializationError).
Result<void, DocumentFileError> save_document(const SaveOptions& options, const PersistentFile& file,
                                              const model::Model& model);

// The same along a given route.
Result<void, DocumentFileError> save_document_by_route(SaveRoute route, const PersistentFile& file,
                                                       const model::Model& model);

// Removes what killed saves left beside a file-system document: the temporary files of any
// document with the same extension in its folder that no live save holds. Saving and
// opening a document both do it, so that a leftover does not wait for its own document's
// next save.
void remove_document_leftovers_beside(const PersistentFile& file);

}  // namespace orvel
