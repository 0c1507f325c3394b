#include "core/document/model_history_record.h"

#include <memory>

#include "core/model/byte_sink.h"
#include "core/model/record_writer.h"

namespace orvel {

namespace {

// A zstd stream whose compressed bytes go through a buffered file writer.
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

DocumentFileError write_failed() { return DocumentFileError(DocumentFileErrorKind::FileWriteFailed); }

}  // namespace

Result<void, DocumentFileError> record_model(const HistoryRecorder& recorder, const model::Model& model) {
  auto created = create_record_file(recorder, "model");
  if (!created) return Err{created.error()};
  model::FdWriteTarget* file = created->get();
  model::BufferedFileSink buffered(std::move(*created));
  CompressedBufferedSink compressed(buffered);
  if (!model::write_record_to(compressed, model)) return Err{write_failed()};
  if (!compressed.finish()) return Err{write_failed()};
  // The snapshot counts only once its last bytes are in the file.
  if (!buffered.flush() || !file->close()) return Err{write_failed()};
  return {};
}

}  // namespace orvel
