#pragma once

// The undo history of the open document: record headers, the record interface and the
// undo and redo lists.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/document/document_file_error.h"

namespace orvel {

struct EditorState;

// The header of every undo record: its label, the id "<millis>_<counter>" that names its
// record folder, and the size of its files as last measured.
struct HistoryRecorder {
  std::string label;
  std::string id;
  std::uint64_t size_bytes = 0;
};

// A header for a new record: the label copied, a fresh id, size 0. Creates no folder.
// Stops with "Time went backwards" when the clock lies before 1970.
HistoryRecorder new_history_recorder(std::string label);

// The folder under which record folders live: "history" in a private per-user temporary
// folder (mode 0700, never a shared name), made when missing; failure when it cannot be
// made or is not ours.
Result<std::filesystem::path, DocumentFileError> history_root_directory();

// "<history root>/<id>", made with every missing parent; an existing folder is success.
// Any failure is FileSystemPermissionDenied.
Result<std::filesystem::path, DocumentFileError> create_recorder_directory(const HistoryRecorder& recorder);

// One undo step. Each record gets a serial number, unique in the process, when it is made;
// the history uses it to tell whether the document is where it was last saved.
class HistoryRecord {
 public:
  HistoryRecord();
  virtual ~HistoryRecord() = default;
  HistoryRecord(const HistoryRecord&) = delete;
  HistoryRecord& operator=(const HistoryRecord&) = delete;

  // Records the current state of what this covers into a counter-record made with
  // `counter`, puts the saved state back and returns the counter-record. Never fails.
  virtual std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) = 0;
  virtual const HistoryRecorder* recorder() const = 0;
  virtual Result<void, DocumentFileError> measure_size() = 0;
  virtual std::string label() const = 0;

  std::uint64_t serial() const { return serial_; }

 private:
  std::uint64_t serial_;
};

// The undo list (oldest first), the redo list and the most undo records kept.
class DocumentHistory {
 public:
  static constexpr std::uint64_t kMaxEntries = 100;

  std::vector<std::unique_ptr<HistoryRecord>> undo;
  std::vector<std::unique_ptr<HistoryRecord>> redo;
  std::uint64_t max_entries = kMaxEntries;

  // Files a new record: drops the oldest undo record when the list is full and empties
  // the redo list.
  void push(std::unique_ptr<HistoryRecord> record);

  // True when the document differs from what was last saved or loaded: the newest undo
  // record is not the one that was newest then.
  bool has_unsaved_changes() const;
  // The current state is what the document file now holds.
  void mark_saved();

 private:
  std::uint64_t top_serial() const { return undo.empty() ? 0 : undo.back()->serial(); }
  std::uint64_t saved_serial_ = 0;  // 0: saved with an empty undo list
};

}  // namespace orvel
