#pragma once

// Readers of the undo history's record files. "model" (a whole Model) and "layers" (a
// LayerSpanData) are one zstd frame each, read through an 8 KiB file buffer; the
// export-profile record is decompressed whole by its restore and read from memory. All
// three read through the shared record engine, so every form and refusal is the same as
// for documents; the first failure releases everything read and is the only result.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "core/model/byte_source.h"
#include "core/model/decode_error.h"
#include "core/model/export_profile.h"
#include "core/model/history_records.h"
#include "core/model/io_error.h"
#include "core/model/model.h"
#include "core/model/validate.h"

namespace orvel::model {

struct HistoryReadError {
  enum class Kind : std::uint8_t {
    Open,     // the record file could not be opened
    Decode,   // the record could not be read
    Invalid,  // the record read whole, but its cross-references are broken
  };
  Kind kind = Kind::Decode;
  IoError open;                // Open
  DecodeError decode;          // Decode
  ModelInvariant invariant{};  // Invalid
  std::string invalid;         // Invalid: which record broke which rule

  // One line for logs and tests.
  std::string to_string() const;
};

// Reads a "model" record file. A model that reads whole is checked with validate_model
// before it is handed out, so a restore never takes in dangling indices.
Result<Model, HistoryReadError> read_model_history_file(const std::string& path);
// The same over an already open record file (the compressed bytes).
Result<Model, HistoryReadError> read_model_history_record(std::unique_ptr<ByteSource> compressed);

// Reads a "layers" record file, as it is: the record alone.
Result<LayerSpanData, HistoryReadError> read_layer_span_file(const std::string& path);
Result<LayerSpanData, HistoryReadError> read_layer_span_record(std::unique_ptr<ByteSource> compressed);
// The same, checked with validate_layer_span against `into`, the model the restore puts it
// in (Invalid when it does not fit), so a restore never replaces layers by a broken span.
Result<LayerSpanData, HistoryReadError> read_layer_span_file(const std::string& path, const Model& into);
Result<LayerSpanData, HistoryReadError> read_layer_span_record(std::unique_ptr<ByteSource> compressed,
                                                               const Model& into);

// The most uncompressed bytes an export-profile record may state; a profile is a few hundred
// bytes per export texture.
inline constexpr std::uint64_t kMaxExportProfileRecordBytes = 16ull << 20;

// Reads the decompressed bytes of an export-profile record.
Result<ExportProfile, DecodeError> read_export_profile_slice(std::span<const std::byte> bytes);
// The same from the file's bytes, the LZ4 frame first: a stated length above
// kMaxExportProfileRecordBytes, or beyond what the bytes present can hold, is refused before
// anything is allocated (DataReadFailed).
Result<ExportProfile, DecodeError> read_export_profile_record(std::span<const std::byte> file);

}  // namespace orvel::model
