/*
 * Writes a model to its document file by one of four routes: plain or compressed, streamed through
 * a FileReplacement or built in memory first. The options select a route, leftovers beside the
 * file are cleared, and one of the three save functions does the work. The streamed routes encode
 * into the replacement's descriptor and commit only after the last byte is out, so an encoding
 * error returns before the commit. Failures are sorted by cause, which makes a full disk a write
 * error even when the encoder was the first to notice it.
 */
#include "core/document/document_save.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "base/console.h"
#include "core/document/document_file_names.h"
#include "core/model/byte_sink.h"
#include "document/document_stream.h"
#include "filesys/file_replacement.h"

namespace orvel {

namespace {

using document_detail::BorrowedFdTarget;
using document_detail::Stopwatch;
using document_detail::write_document;

DocumentFileError fail(DocumentFileErrorKind kind) { return DocumentFileError(kind); }

// A failure of the file system underneath (full disk, size limit, I/O error) is a failed
// write whatever stage met it; its reason goes to the log.
DocumentFileError write_failed(std::string_view reason) {
  eprint_line("Document write failed: {}", reason);
  return fail(DocumentFileErrorKind::FileWriteFailed).with_reason(reason);
}

// `kind`, unless the file itself failed underneath.
DocumentFileError fail_stage(DocumentFileErrorKind kind, const BorrowedFdTarget& file) {
  // BorrowedFdTarget remembers its first real failure, while the sinks' own results do not say
  // whether the encoder or the disk was at fault.
  return file.failure() ? write_failed(file.failure()->message) : fail(kind);
}

// Both codes are tested because POSIX lets them differ, though on Linux they are the same number.
bool is_unsupported(const IoError& e) {
  return e.kind == IoError::Kind::Os && (e.os_code == EOPNOTSUPP || e.os_code == ENOTSUP);
}

Result<void, DocumentFileError> save_compressed_direct(FileReplacement& file, const model::Model& model) {
  auto target = std::make_unique<BorrowedFdTarget>(file.fd());
  // The sink takes ownership of the target on the next line, so this reference is good only while
  // the sink lives. It is bound before the move because `target` is null afterwards.
  const BorrowedFdTarget& written = *target;
  model::CompressedFileSink sink(std::move(target));
  Stopwatch clock;
  // Compressed blocks reach the descriptor while the model is still being encoded, so a full disk
  // can surface here as well as in finish.
  if (!write_document(sink, model)) return Err{fail_stage(DocumentFileErrorKind::SerializationError, written)};
  print_line("  Serialize: {}", clock.text());
  clock.restart();
  // finish compresses the staged rest and ends the zstd frame with its checksum. Committing before
  // it would put a truncated frame in place of the document.
  if (!sink.finish()) return Err{fail_stage(DocumentFileErrorKind::CompressionError, written)};
  if (auto committed = file.commit(); !committed) return Err{write_failed(committed.error().message)};
  print_line("  Compress + flush: {}", clock.text());
  return {};
}

Result<void, DocumentFileError> save_plain_direct(FileReplacement& file, const model::Model& model) {
  auto target = std::make_unique<BorrowedFdTarget>(file.fd());
  const BorrowedFdTarget& written = *target;
  model::BufferedFileSink sink(std::move(target));
  Stopwatch clock;
  if (!write_document(sink, model)) return Err{fail_stage(DocumentFileErrorKind::SerializationError, written)};
  print_line("  Serialize + write: {}", clock.text());
  // The last buffered bytes must reach the file before it may replace the old one.
  if (auto flushed = sink.flush(); !flushed) return Err{write_failed(flushed.error().message)};
  // The sink is still alive here, but the flush emptied its buffer, so the flush in its destructor
  // adds nothing to the committed file.
  if (auto committed = file.commit(); !committed) return Err{write_failed(committed.error().message)};
  return {};
}

// Encodes the whole document before the file is touched, so an encoding or compression failure
// leaves it unwritten. The cost is holding all output bytes in memory at once. No descriptor is
// involved until the write, so the earlier failures need no fail_stage.
Result<void, DocumentFileError> save_in_memory(bool compress, const PersistentFile& file, const model::Model& model) {
  Stopwatch clock;
  std::vector<std::byte> bytes;
  if (compress) {
    model::CompressedMemorySink sink;
    if (!write_document(sink, model)) return Err{fail(DocumentFileErrorKind::SerializationError)};
    if (!sink.finish()) return Err{fail(DocumentFileErrorKind::CompressionError)};
    bytes = sink.take();
  } else {
    model::MemorySink sink;
    if (!write_document(sink, model)) return Err{fail(DocumentFileErrorKind::SerializationError)};
    bytes = sink.take();
  }
  print_line("  Serialize: {} ({} bytes)", clock.text(), bytes.size());
  clock.restart();
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // PersistentFile decides how the bytes are stored, which is why this route also accepts files
  // that are not in the file system.
  if (auto written = file.write(view); !written) return Err{write_failed(written.error().message)};
  print_line("  Write: {}", clock.text());
  return {};
}

}  // namespace

void remove_document_leftovers_beside(const PersistentFile& file) {
  if (!file.is_file_system()) return;
  const std::optional<std::string> extension = document_file_extension(file.path().native());
  // For "/d/plan.orv" the search covers "/d" with the suffix ".orv". An empty extension, as in
  // "plan.", would leave a bare "." as the suffix, so it is skipped.
  if (!extension || extension->empty()) return;
  remove_replacement_leftovers(file.path().parent_path(), "." + *extension);
}

// Compression takes precedence over stream_to_file, which matters only for plain saves.
// CompressedInMemory is never chosen here; a caller has to ask save_document_by_route for it.
SaveRoute save_route(const SaveOptions& options) {
  if (options.compress) return SaveRoute::CompressedDirect;
  return options.stream_to_file ? SaveRoute::PlainDirect : SaveRoute::PlainInMemory;
}

Result<void, DocumentFileError> save_document(const SaveOptions& options, const PersistentFile& file,
                                              const model::Model& model) {
  return save_document_by_route(save_route(options), file, model);
}

Result<void, DocumentFileError> save_document_by_route(SaveRoute route, const PersistentFile& file,
                                                       const model::Model& model) {
  const bool compress = route == SaveRoute::CompressedDirect || route == SaveRoute::CompressedInMemory;
  // Runs before FileReplacement::begin, so the cleanup cannot meet the replacement this save is
  // about to open.
  remove_document_leftovers_beside(file);
  if (route == SaveRoute::PlainInMemory || route == SaveRoute::CompressedInMemory) {
    return save_in_memory(compress, file, model);
  }
  // Streaming needs a real path. The test comes after the in-memory branch because those routes
  // leave the question to file.write.
  if (!file.is_file_system()) return Err{fail(DocumentFileErrorKind::FileWriteFailed)};
  auto replacement = FileReplacement::begin(file.path());
  if (!replacement) {
    // A file system that cannot open files for streaming still takes whole contents.
    if (is_unsupported(replacement.error())) return save_in_memory(compress, file, model);
    return Err{write_failed(replacement.error().message)};
  }
  // Both functions borrow the replacement's descriptor, so `replacement` must stay alive until
  // they return.
  return compress ? save_compressed_direct(*replacement, model) : save_plain_direct(*replacement, model);
}

}  // namespace orvel
