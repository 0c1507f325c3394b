#pragma once

// Reading a whole document: the compressed family (zstd frames around the MessagePack
// body) and the plain family (the body alone). Both read through the record engine and
// check the model's cross-references before handing it out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/model/byte_source.h"
#include "core/model/decode_error.h"
#include "core/model/model.h"
#include "core/model/msgpack_decoder.h"
#include "core/model/validate.h"

namespace orvel::model {

enum class DocumentFamily : std::uint8_t { Compressed, Plain };

// The family the first bytes of a file select: a zstd frame or skippable-frame magic
// (little-endian) means compressed; anything else, a file shorter than four bytes
// included, is plain.
DocumentFamily document_family(std::span<const std::byte> first_bytes);

// The decoder settings each family reads with.
DecoderSettings document_decoder_settings(DocumentFamily family);

// Why a document could not be read: the body did not decode, or it decoded into a model
// whose cross-references are broken. Exactly one is set.
struct DocumentReadError {
  std::optional<DecodeError> decode;
  std::optional<ModelInvariantError> invariant;

  std::string to_string() const;
};

// The compressed family: `file` yields the zstd stream (one or more frames, skippable
// ones included) from the start of the file.
Result<Document, DocumentReadError> read_document_zstd(std::unique_ptr<ByteSource> file);
// The plain family: `file` yields the MessagePack body from the start of the file.
Result<Document, DocumentReadError> read_document_plain(ByteSource& file);

// Opens the file at `path`, picks its family from the first fill of its buffer and reads
// it; the document loader's reading path. A missing file is FileNotFound, one that may
// not be read FileSystemPermissionDenied; any other open failure, a failed first read
// and an empty file are FileCorrupted; a zstd context that cannot be had is
// CompressionError; any decode or cross-reference failure is DeserializationError.
Result<Document, DocumentFileError> read_document_file(const std::string& path);

}  // namespace orvel::model
