/*
 * Keeps the undo and redo lists and a version number that identifies the document's content. Each
 * record carries the version its restore leads to, so going back brings back the old number as
 * well. Changes made without a record give new numbers to the document and to all records.
 */
#include "core/state/document_history.h"

#include <atomic>
#include <chrono>

namespace orvel {

namespace {

std::atomic<std::uint64_t> history_counter{0};
// fetch_add hands each number out once, even when several threads ask.
std::atomic<std::uint64_t> record_serials{1};
std::atomic<std::uint64_t> content_versions{1};

}  // namespace

// For 1234567890 nanoseconds and counter 7 the id is "1234_7".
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

// Dropping a record from a list therefore also deletes its files.
FolderHistoryRecord::~FolderHistoryRecord() { remove_recorder_directory(recorder_.id); }

std::uint64_t fresh_content_version() { return content_versions.fetch_add(1); }

void DocumentHistory::push(std::unique_ptr<HistoryRecord> record) {
  (void)record->measure_size();
  // The record must take the old version before version_ is replaced, as that is the state it
  // leads back to.
  record->set_restores_version(version_);
  version_ = fresh_content_version();
  // The oldest step goes first when the list is full. The empty test matters when max_entries is
  // 0.
  if (undo.size() >= max_entries && !undo.empty()) undo.erase(undo.begin());
  undo.push_back(std::move(record));
  redo.clear();
}

void DocumentHistory::note_unrecorded_change() {
  version_ = fresh_content_version();
  // The states the records lead to keep this change: none of them was seen before.
  for (auto& record : undo) record->set_restores_version(fresh_content_version());
  for (auto& record : redo) record->set_restores_version(fresh_content_version());
}

void DocumentHistory::note_unrecorded_import() {
  redo.clear();
  // Searches from the newest record back. If record 2 of 0 to 4 restores the whole model, records
  // 0 to 2 are dropped and 3 and 4 stay.
  for (std::size_t i = undo.size(); i-- > 0;) {
    if (!undo[i]->restores_whole_model()) continue;
    undo.erase(undo.begin(), undo.begin() + static_cast<std::ptrdiff_t>(i + 1));
    break;
  }
  note_unrecorded_change();
}

void DocumentHistory::note_restored(const HistoryRecord& consumed, HistoryRecord* counter) {
  // The counter record must take the present version before it is overwritten on the next line.
  if (counter) counter->set_restores_version(version_);
  version_ = consumed.restores_version();
}

}  // namespace orvel
