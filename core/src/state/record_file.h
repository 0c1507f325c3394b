#pragma once

// The plain MessagePack record files of the history ("scene.bin", "surface.bin"): written
// through an 8 KiB buffer, read back whole.

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "core/model/byte_sink.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"
#include "core/state/document_history.h"

namespace orvel::history_detail {

// A zstd stream (level 3) whose compressed bytes go through a buffered file writer.
class CompressedBufferedSink final : public model::ZstdSink {
 public:
  explicit CompressedBufferedSink(model::BufferedFileSink& inner) : inner_(inner) {}

 protected:
  model::IoResult emit(std::span<const std::byte> bytes, std::size_t& taken) override {
    auto r = inner_.write_all(bytes);
    taken = r ? bytes.size() : 0;
    return r;
  }

 private:
  model::BufferedFileSink& inner_;
};

// FileSystemPermissionDenied when the folder cannot be made, FileWriteFailed for every
// later failure, the last flush and the close included: a partial file is no record.
template <model::Record R>
Result<void, DocumentFileError> write_record_file(const HistoryRecorder& recorder, std::string_view name,
                                                  const R& value) {
  auto created = create_record_file(recorder, name);
  if (!created) return Err{created.error()};
  model::FdWriteTarget* file = created->get();
  model::BufferedFileSink sink(std::move(*created));
  const DocumentFileError failed(DocumentFileErrorKind::FileWriteFailed);
  if (!model::write_record_to(sink, value)) return Err{failed};
  if (!sink.flush() || !file->close()) return Err{failed};
  return {};
}

// None when the file is missing, unreadable or does not decode.
template <model::Record R>
std::optional<R> read_record_file_as(const HistoryRecorder& recorder, std::string_view name) {
  const auto bytes = read_record_file(recorder, name);
  if (!bytes) return std::nullopt;
  model::DecoderSettings settings;
  settings.enum_map_count_failure = model::EnumMapCountFailure::Propagate;
  auto value = model::decode_bytes<R>(*bytes, settings);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace orvel::history_detail
