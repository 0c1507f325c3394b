#pragma once

// The undo history of the open document: record headers, their private record folders, the
// record interface and the undo and redo lists.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/document/document_file_error.h"

namespace orvel {

struct EditorState;

namespace model {
class FdWriteTarget;
}

// The header of every undo record: its label, the id "<millis>_<counter>" that names its
// record folder, and the size of its files as last measured.
struct HistoryRecorder {
  std::string label;
  std::string id;
  std::uint64_t size_bytes = 0;
};

// A header for a new record: the label copied, a fresh id, size 0. Creates no folder. A
// clock before 1970 counts as 0 milliseconds; the counter part keeps ids unique.
HistoryRecorder new_history_recorder(std::string label);
// The id from a clock reading in nanoseconds since 1970 and a counter value.
std::string history_record_id(std::int64_t nanos_since_epoch, std::uint64_t counter);

// This process's run folder, under which every record folder lives: made on first use by
// mkdtemp (0700) in "<user cache>/<app id>/history" (0700, ours alone), where the user
// cache is $XDG_CACHE_HOME when absolute, else <home>/.cache. The first use also removes the
// folders of this user's ended runs; the run folder goes at normal exit. Fails when no
// such folder can be made or one in the way is not ours.
Result<std::filesystem::path, DocumentFileError> history_root_directory();

// Removes every run folder in `runs` whose lock no live process holds (an ended or crashed
// run), including run folders without a lock file. Entries that are not real folders are
// left alone. Errors are ignored.
void remove_ended_history_runs(const std::filesystem::path& runs);

// "<run folder>/<id>", mode 0700; an existing real folder of ours is success. Never follows
// a symbolic link at that place. Any failure is FileSystemPermissionDenied.
Result<std::filesystem::path, DocumentFileError> create_recorder_directory(const HistoryRecorder& recorder);

// Creates (or truncates) the file `name` in the recorder's folder, made first when missing,
// for writing: mode 0600, never through a symbolic link. Every record writer opens its files
// here. FileSystemPermissionDenied when the folder cannot be made, FileWriteFailed when the
// file cannot be opened.
Result<std::unique_ptr<model::FdWriteTarget>, DocumentFileError> create_record_file(const HistoryRecorder& recorder,
                                                                                    std::string_view name);

// The whole content of the regular file `name` in the recorder's folder (made first when
// missing), opened without following a link; none when it is missing or cannot be read.
std::optional<std::vector<std::byte>> read_record_file(const HistoryRecorder& recorder, std::string_view name);

// The number of regular files in the recorder's folder (made first when missing), links not
// followed; entries that cannot be examined do not count. None when it cannot be listed.
std::optional<std::size_t> count_record_files(const HistoryRecorder& recorder);

// Sets `size_bytes` to the total size of the regular files in the recorder's folder, walked
// without recursion and without following symbolic links inside it (saturating at 2^64 - 1;
// unreadable entries are skipped). A missing folder, or not a folder, gives size 0 and
// FileWriteFailed.
Result<void, DocumentFileError> measure_recorder_directory(HistoryRecorder& recorder);

// Removes the record folder of `id` and everything in it, if it exists. Errors are ignored.
void remove_recorder_directory(std::string_view id);

// One undo step. Each record gets a serial number, unique in the process, when it is made,
// and, once filed, the content version of the state its restore goes back to.
class HistoryRecord {
 public:
  HistoryRecord();
  virtual ~HistoryRecord() = default;
  HistoryRecord(const HistoryRecord&) = delete;
  HistoryRecord& operator=(const HistoryRecord&) = delete;

  // Records the current state of what this covers into a counter-record made with
  // `counter`, puts the saved state back and returns the counter-record. Never fails: files
  // that are missing or cannot be read leave the editor as it was.
  virtual std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) = 0;
  virtual const HistoryRecorder* recorder() const = 0;
  virtual Result<void, DocumentFileError> measure_size() = 0;
  virtual std::string label() const = 0;
  // True for records whose restore puts back the document's whole structure (its surfaces,
  // texture sets and domains) as it was.
  virtual bool restores_whole_model() const { return false; }

  std::uint64_t serial() const { return serial_; }
  std::uint64_t restores_version() const { return restores_version_; }
  void set_restores_version(std::uint64_t version) { restores_version_ = version; }

 private:
  std::uint64_t serial_;
  std::uint64_t restores_version_ = 0;
};

// A record whose saved state lives in its record folder: it owns its header, measures the
// folder and removes it when destroyed. Record kinds derive from it and add `restore`.
class FolderHistoryRecord : public HistoryRecord {
 public:
  explicit FolderHistoryRecord(HistoryRecorder recorder) : recorder_(std::move(recorder)) {}
  ~FolderHistoryRecord() override;

  const HistoryRecorder* recorder() const override { return &recorder_; }
  Result<void, DocumentFileError> measure_size() override { return measure_recorder_directory(recorder_); }
  std::string label() const override { return recorder_.label; }

 protected:
  const HistoryRecorder& header() const { return recorder_; }

 private:
  HistoryRecorder recorder_;
};

// A content version no state has had before; unique in the process.
std::uint64_t fresh_content_version();

// The undo list (oldest first), the redo list and the most undo records kept. Destroying a
// record removes its folder.
//
// Whether the document differs from its file is told by content versions: every state of
// the document has one, every change gives it a fresh one, a save remembers the current
// one, and undo or redo go back to the version the restored state had. A record therefore
// carries the version of the state it restores; a change that files no record (an import,
// a setting outside the history, a change whose record could not be written) also makes
// the states the records lead to new ones, since they now hold that change too.
class DocumentHistory {
 public:
  static constexpr std::uint64_t kMaxEntries = 100;

  std::vector<std::unique_ptr<HistoryRecord>> undo;
  std::vector<std::unique_ptr<HistoryRecord>> redo;
  std::uint64_t max_entries = kMaxEntries;

  // Files a new record for the change just made: it restores the state before it, measures
  // it (a failure leaves its size 0), drops the oldest undo record when the list is full and
  // empties the redo list.
  void push(std::unique_ptr<HistoryRecord> record);

  // The document was changed without a record.
  void note_unrecorded_change();
  // Something was added without a record that a whole-model restore would take away (an
  // imported mesh or scene): like any new change it empties the redo list, and undo now
  // stops before the newest whole-model record, so no undo removes the import.
  void note_unrecorded_import();
  // `consumed` was restored and `counter` (when there is one) leads back to the state before.
  void note_restored(const HistoryRecord& consumed, HistoryRecord* counter);

  // True when the document differs from what was last saved or loaded.
  bool has_unsaved_changes() const { return version_ != saved_version_; }
  // The current state is what the document file now holds.
  void mark_saved() { saved_version_ = version_; }
  // The file now holds the state of `version` (a save that wrote a copy taken earlier).
  void mark_saved_as(std::uint64_t version) { saved_version_ = version; }
  std::uint64_t content_version() const { return version_; }

 private:
  std::uint64_t version_ = fresh_content_version();
  std::uint64_t saved_version_ = version_;
};

// `history.push(record)`, the name the editor actions use.
inline void push_history_record(DocumentHistory& history, std::unique_ptr<HistoryRecord> record) {
  history.push(std::move(record));
}

}  // namespace orvel
