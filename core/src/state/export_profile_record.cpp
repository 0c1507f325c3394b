/*
 * Stores the export profile in a history record as an LZ4 frame and puts it back on restore. A
 * restore first writes the current profile to the counter record, then reads the old one into the
 * model, so the step can be reversed. Failures there are not returned but flagged in
 * restore_outcome().
 */
#include "core/state/export_profile_record.h"
#include "core/state/restore_outcome.h"

#include <utility>

#include "core/model/byte_sink.h"
#include "core/model/history_reader.h"
#include "core/model/lz4_frame.h"
#include "core/model/record_writer.h"
#include "core/state/editor_state.h"

namespace orvel {

namespace {

constexpr std::string_view kExportProfileFile = "export_profile.bin";

}  // namespace

Result<void, DocumentFileError> record_export_profile(const HistoryRecorder& recorder, const EditorState& editor) {
  if (auto dir = create_recorder_directory(recorder); !dir) return Err{dir.error()};
  const DocumentFileError failed(DocumentFileErrorKind::FileWriteFailed);
  model::MemorySink payload;
  // The payload is encoded and compressed in memory before the file is made, so a failed encoding
  // does not leave a partial file.
  if (!model::write_record_to(payload, editor.model.export_profile)) return Err{failed};
  const model::ByteBuffer framed = model::lz4_frame_compress(payload.bytes());

  auto created = create_record_file(recorder, kExportProfileFile);
  if (!created) return Err{created.error()};
  // Kept because the sink takes over the pointer on the next line, while close() is still needed
  // after the flush.
  model::FdWriteTarget* file = created->get();
  model::BufferedFileSink sink(std::move(*created));
  // The result of close() counts too, since a write error may show up only then.
  if (!sink.write_all(framed.bytes()) || !sink.flush() || !file->close()) return Err{failed};
  return {};
}

std::unique_ptr<HistoryRecord> restore_export_profile_record(const HistoryRecorder& record, HistoryRecorder counter,
                                                             EditorState& editor) {
  // Has to run before the model changes, or the counter record would hold the restored profile
  // instead of the one being replaced.
  const bool written = record_export_profile(counter, editor).ok();
  auto restored = [&]() -> std::optional<model::ExportProfile> {
    const auto file = read_record_file(record, kExportProfileFile);
    if (!file) return std::nullopt;
    // The reader caps the stated length and draws a fresh id for every tracked value it reads.
    auto profile = model::read_export_profile_record(*file);
    if (!profile) return std::nullopt;
    return std::move(*profile);
  }();
  // If the record could not be read, both the profile and the selection stay as they are.
  if (restored) {
    editor.model.export_profile = std::move(*restored);
    editor.selected_export_texture.reset();
  }
  const bool read = restored.has_value();
  if (!written) restore_outcome().unwritten = true;
  if (!read) restore_outcome().nothing_restored = true;
  // Returned even when writing it failed; the unwritten flag carries that news.
  return std::make_unique<ExportProfileHistoryRecord>(std::move(counter));
}

std::unique_ptr<HistoryRecord> ExportProfileHistoryRecord::restore(HistoryRecorder counter, EditorState& editor) {
  return restore_export_profile_record(header(), std::move(counter), editor);
}

}  // namespace orvel
