#include "core/state/document_history.h"

#include <atomic>
#include <chrono>

namespace orvel {

namespace {

std::atomic<std::uint64_t> history_counter{0};
std::atomic<std::uint64_t> record_serials{1};

}  // namespace

std::string history_record_id(std::int64_t nanos_since_epoch, std::uint64_t counter) {
  // A clock set before 1970 must not stop the program; the counter keeps the id unique.
  const std::int64_t millis = nanos_since_epoch < 0 ? 0 : nanos_since_epoch / 1'000'000;
  return std::to_string(millis) + "_" + std::to_string(counter);
}

HistoryRecorder new_history_recorder(std::string label) {
  const std::uint64_t count = history_counter.fetch_add(1);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return {std::move(label), history_record_id(nanos, count), 0};
}

HistoryRecord::HistoryRecord() : serial_(record_serials.fetch_add(1)) {}

FolderHistoryRecord::~FolderHistoryRecord() { remove_recorder_directory(recorder_.id); }

void DocumentHistory::push(std::unique_ptr<HistoryRecord> record) {
  (void)record->measure_size();
  if (undo.size() >= max_entries && !undo.empty()) undo.erase(undo.begin());
  undo.push_back(std::move(record));
  redo.clear();
}

bool DocumentHistory::has_unsaved_changes() const { return top_serial() != saved_serial_; }

void DocumentHistory::mark_saved() { saved_serial_ = top_serial(); }

}  // namespace orvel
