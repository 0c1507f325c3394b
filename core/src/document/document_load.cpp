/*
 * Opens a document by checking its extension, decoding the model and pairing it with an empty
 * history. The extension is checked first, so a mismatch costs no read. Errors go back to the
 * caller as values, with extension mismatches also printed to the console.
 */
#include "core/document/document_load.h"

#include <utility>

#include "base/console.h"
#include "core/document/document_file_names.h"
#include "core/document/document_save.h"
#include "core/model/document_reader.h"
#include "document/document_stream.h"

namespace orvel {

namespace {

Result<model::Model, DocumentFileError> read_model(const PersistentFile& file) {
  // A source outside the file system has no bytes to offer here.
  if (!file.is_file_system()) return Err{DocumentFileError(DocumentFileErrorKind::FileNotFound)};
  auto read = model::read_document_file(file.path().native());
  if (!read) return Err{std::move(read.error())};
  return std::move(read->model);
}

}  // namespace

Result<DocumentState, DocumentFileError> load_document(std::string_view expected_extension,
                                                       const PersistentFile& file) {
  // The comparison is exact and case-sensitive, and expected_extension comes without its dot,
  // since the dot is stripped here.
  const auto extension = document_file_extension(file.path().native());
  if (!extension) {
    eprint_line("Error: File has no extension, expected '{}'", expected_extension);
    return Err{DocumentFileError::invalid_file_extension("")};
  }
  if (*extension != expected_extension) {
    eprint_line("Error: File extension '{}' does not match expected extension '{}'", *extension,
                expected_extension);
    return Err{DocumentFileError::invalid_file_extension(*extension)};
  }

  print_line("Document Read {}", persistent_file_debug(file));
  document_detail::Stopwatch clock;
  auto model = read_model(file);
  // Printed before the result is checked, so a failed read gets its timing line too.
  print_line("  Read + deserialize: {}", clock.text());
  if (!model) return Err{model.error()};
  // Reached only after a successful read; a load that fails leaves the folder as it was.
  remove_document_leftovers_beside(file);
  return DocumentState{std::move(*model), DocumentHistory{}};
}

}  // namespace orvel
