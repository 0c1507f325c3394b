/*
 * Reads a whole document from a file or byte source and validates its model before handing it out.
 * For a path, the first bytes decide between the plain and the zstd form; they are then put back
 * in front of the stream, so the decoder sees the file from its start. Both forms meet in one last
 * step that separates decoding errors from broken model rules.
 */
#include "core/model/document_reader.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "core/model/record_reader.h"

namespace orvel::model {

namespace {

constexpr std::size_t kFileBufferCapacity = 65536;

// Validation runs only on a decoded document. An error has exactly one of its two parts set, which
// is what DocumentReadError::to_string picks by.
Result<Document, DocumentReadError> finish(Result<Document, DecodeError> decoded) {
  if (!decoded.ok()) return Err{DocumentReadError{std::move(decoded.error()), std::nullopt}};
  if (auto valid = validate_model(decoded->model); !valid.ok()) {
    return Err{DocumentReadError{std::nullopt, std::move(valid.error())}};
  }
  return std::move(*decoded);
}

// Only a missing path and a refused permission keep their own kind; any other failure to open
// counts as a corrupted file.
DocumentFileErrorKind open_failure(const IoError& error) {
  switch (error.os_error) {
    case ENOENT:
    case ENOTDIR: return DocumentFileErrorKind::FileNotFound;
    case EACCES:
    case EPERM: return DocumentFileErrorKind::FileSystemPermissionDenied;
    default: return DocumentFileErrorKind::FileCorrupted;
  }
}

Result<Document, DocumentReadError> read_zstd(ZstdSource& source) {
  return finish(decode_compressed_value<Document>(source, document_decoder_settings(DocumentFamily::Compressed)));
}

// The reason of a failed read stays behind: callers of the file reader get its kind.
Result<Document, DocumentFileError> file_result(Result<Document, DocumentReadError> read) {
  if (!read.ok()) return Err{DocumentFileError(DocumentFileErrorKind::DeserializationError)};
  return std::move(*read);
}

}  // namespace

DocumentFamily document_family(std::span<const std::byte> first_bytes) {
  if (first_bytes.size() < 4) return DocumentFamily::Plain;
  std::uint32_t magic = 0;
  // Assembles the bytes as a little-endian number, so 28 B5 2F FD gives 0xFD2FB528, the zstd frame
  // magic. The range beside it covers the 16 magics of skippable frames, which may come before the
  // first data frame.
  for (int i = 3; i >= 0; --i) magic = (magic << 8) | std::to_integer<std::uint32_t>(first_bytes[i]);
  if (magic == 0xFD2FB528u || (magic >= 0x184D2A50u && magic <= 0x184D2A5Fu)) return DocumentFamily::Compressed;
  return DocumentFamily::Plain;
}

// The two forms differ in how a failed count of an enum map is treated, so the settings must come
// from the same family as the stream.
DecoderSettings document_decoder_settings(DocumentFamily family) {
  DecoderSettings settings;
  settings.enum_map_count_failure = family == DocumentFamily::Compressed ? EnumMapCountFailure::Propagate
                                                                         : EnumMapCountFailure::AsIdentifier;
  return settings;
}

std::string DocumentReadError::to_string() const {
  if (decode) return decode->to_string();
  if (invariant) return invariant->message;
  return {};
}

// Running out of memory for the zstd context is fatal here, whereas read_document_file reports it
// as CompressionError.
Result<Document, DocumentReadError> read_document_zstd(std::unique_ptr<ByteSource> file) {
  ZstdSource source(std::move(file));
  return read_zstd(source);
}

Result<Document, DocumentReadError> read_document_plain(ByteSource& file) {
  return finish(decode_value<Document>(file, document_decoder_settings(DocumentFamily::Plain)));
}

Result<Document, DocumentFileError> read_document_file(const std::string& path) {
  using Kind = DocumentFileErrorKind;
  auto opened = BufferedFileSource::open(path, kFileBufferCapacity);
  if (!opened.ok()) return Err{DocumentFileError(open_failure(opened.error()))};
  std::unique_ptr<ByteSource> file = std::move(*opened);

  // The first fill of the buffer picks the family; its bytes go back in front.
  std::vector<std::byte> head(4);
  auto first = file->read_some(head);
  if (!first.ok()) return Err{DocumentFileError(Kind::FileCorrupted)};
  // An empty file exists: it is a broken document, not a missing one.
  if (*first == 0) return Err{DocumentFileError(Kind::FileCorrupted)};
  // A file shorter than four bytes gives a shorter head. It is cut to what was read so that no
  // padding zeros are replayed as content.
  head.resize(*first);
  const DocumentFamily family = document_family(head);
  auto stream = std::make_unique<PrefixedSource>(std::move(head), std::move(file));

  if (family == DocumentFamily::Plain) return file_result(read_document_plain(*stream));
  auto source = ZstdSource::create(std::move(stream));
  if (!source.ok()) return Err{DocumentFileError(Kind::CompressionError)};
  return file_result(read_zstd(**source));
}

}  // namespace orvel::model
