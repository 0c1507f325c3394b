/*
 * Reads history records, which are zstd streams, and export profiles, which are LZ4 frames, and
 * reports failures by stage. A path is opened first and passed on as a byte source, so the file
 * and record variants share their decoding and checks. Models are always validated after decoding,
 * while layer spans are validated only by the overloads that receive the model they belong to.
 */
#include "core/model/history_reader.h"

#include <utility>

#include "core/model/lz4_frame.h"
#include "core/model/record_reader.h"

namespace orvel::model {

namespace {

HistoryReadError decode_failure(DecodeError e) {
  HistoryReadError out;
  out.kind = HistoryReadError::Kind::Decode;
  out.decode = std::move(e);
  return out;
}

// Decodes one T from a zstd stream without checking its contents against any model; callers add
// that step where it applies.
template <class T>
Result<T, HistoryReadError> read_compressed(std::unique_ptr<ByteSource> compressed) {
  ZstdSource source(std::move(compressed));
  DecoderSettings settings;
  settings.enum_map_count_failure = EnumMapCountFailure::Propagate;
  auto value = decode_compressed_value<T>(source, settings);
  if (!value.ok()) return Err{decode_failure(std::move(value.error()))};
  return std::move(*value);
}

// Keeps both the broken invariant and its message, so callers can tell the cases apart without
// parsing text.
HistoryReadError invalid(ModelInvariantError broken) {
  HistoryReadError e;
  e.kind = HistoryReadError::Kind::Invalid;
  e.invariant = broken.invariant;
  e.invalid = std::move(broken.message);
  return e;
}

// Only failures to open become Kind::Open. A read that fails later surfaces through the decoder as
// Kind::Decode.
Result<std::unique_ptr<ByteSource>, HistoryReadError> open_record_file(const std::string& path) {
  auto file = BufferedFileSource::open(path, BufferedFileSource::kDefaultCapacity);
  if (!file.ok()) {
    HistoryReadError e;
    e.kind = HistoryReadError::Kind::Open;
    e.open = std::move(file.error());
    return Err{std::move(e)};
  }
  return std::unique_ptr<ByteSource>(std::move(*file));
}

}  // namespace

std::string HistoryReadError::to_string() const {
  switch (kind) {
    case Kind::Open: return open.message;
    case Kind::Decode: return decode.to_string();
    case Kind::Invalid: return invalid;
  }
  return {};
}

Result<Model, HistoryReadError> read_model_history_record(std::unique_ptr<ByteSource> compressed) {
  auto model = read_compressed<Model>(std::move(compressed));
  if (!model.ok()) return model;
  // A decoded model that breaks an invariant is dropped and only the error is returned.
  if (auto valid = validate_model(*model); !valid.ok()) return Err{invalid(std::move(valid.error()))};
  return model;
}

Result<Model, HistoryReadError> read_model_history_file(const std::string& path) {
  auto file = open_record_file(path);
  if (!file.ok()) return Err{std::move(file.error())};
  return read_model_history_record(std::move(*file));
}

// Checks only that the record decodes. Without a model there is nothing to compare the span with,
// so use the overload taking one before applying it.
Result<LayerSpanData, HistoryReadError> read_layer_span_record(std::unique_ptr<ByteSource> compressed) {
  return read_compressed<LayerSpanData>(std::move(compressed));
}

Result<LayerSpanData, HistoryReadError> read_layer_span_file(const std::string& path) {
  auto file = open_record_file(path);
  if (!file.ok()) return Err{std::move(file.error())};
  return read_layer_span_record(std::move(*file));
}

Result<LayerSpanData, HistoryReadError> read_layer_span_record(std::unique_ptr<ByteSource> compressed,
                                                               const Model& into) {
  auto span = read_layer_span_record(std::move(compressed));
  if (!span.ok()) return span;
  // The span is checked against the model as it is now, so a later change to the model may make
  // the result stale.
  if (auto valid = validate_layer_span(into, *span); !valid.ok()) return Err{invalid(std::move(valid.error()))};
  return span;
}

Result<LayerSpanData, HistoryReadError> read_layer_span_file(const std::string& path, const Model& into) {
  auto file = open_record_file(path);
  if (!file.ok()) return Err{std::move(file.error())};
  return read_layer_span_record(std::move(*file), into);
}

// Takes bytes that are already decompressed; read_export_profile_record ends here after unpacking
// its frame.
Result<ExportProfile, DecodeError> read_export_profile_slice(std::span<const std::byte> bytes) {
  DecoderSettings settings;
  settings.enum_map_count_failure = EnumMapCountFailure::Propagate;
  return decode_bytes<ExportProfile>(bytes, settings);
}

Result<ExportProfile, DecodeError> read_export_profile_record(std::span<const std::byte> file) {
  auto bytes = lz4_frame_decompress(file, kMaxExportProfileRecordBytes);
  if (!bytes) {
    // This function reports a DecodeError, so an LZ4 failure is passed off as a failed data read,
    // giving text such as "data read failed: malformed LZ4 block".
    DecodeError e;
    e.kind = DecodeErrorKind::DataReadFailed;
    e.io = IoError::other(std::string(bytes.error().message()));
    return Err{std::move(e)};
  }
  return read_export_profile_slice(bytes->bytes());
}

}  // namespace orvel::model
