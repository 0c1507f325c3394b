#include "core/state/document_history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "base/fatal.h"

namespace orvel {

namespace {

std::atomic<std::uint64_t> history_counter{0};
std::atomic<std::uint64_t> record_serials{1};

constexpr std::string_view kPrivateFolderName = "orvel";

// Makes `dir` (mode 0700) unless it exists, then checks it is a real folder of ours that
// nobody else can enter: a name another user made first is refused, never used.
bool make_private_folder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::filesystem::path private_temp_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / kPrivateFolderName;
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path base = tmp && tmp[0] != '\0' ? tmp : "/tmp";
  return base / (std::string(kPrivateFolderName) + "-" + std::to_string(::geteuid()));
}

}  // namespace

HistoryRecorder new_history_recorder(std::string label) {
  const std::uint64_t count = history_counter.fetch_add(1);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) fatal("Time went backwards");
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return {std::move(label), std::to_string(millis) + "_" + std::to_string(count), 0};
}

Result<std::filesystem::path, DocumentFileError> history_root_directory() {
  const std::filesystem::path root = private_temp_folder();
  if (!make_private_folder(root)) return Err{DocumentFileError(DocumentFileErrorKind::FileSystemPermissionDenied)};
  const std::filesystem::path history = root / "history";
  if (!make_private_folder(history)) {
    return Err{DocumentFileError(DocumentFileErrorKind::FileSystemPermissionDenied)};
  }
  return history;
}

Result<std::filesystem::path, DocumentFileError> create_recorder_directory(const HistoryRecorder& recorder) {
  auto root = history_root_directory();
  if (!root) return Err{root.error()};
  const std::filesystem::path dir = *root / recorder.id;
  if (!make_private_folder(dir)) return Err{DocumentFileError(DocumentFileErrorKind::FileSystemPermissionDenied)};
  return dir;
}

HistoryRecord::HistoryRecord() : serial_(record_serials.fetch_add(1)) {}

void DocumentHistory::push(std::unique_ptr<HistoryRecord> record) {
  (void)record->measure_size();
  if (undo.size() >= max_entries && !undo.empty()) undo.erase(undo.begin());
  undo.push_back(std::move(record));
  redo.clear();
}

bool DocumentHistory::has_unsaved_changes() const { return top_serial() != saved_serial_; }

void DocumentHistory::mark_saved() { saved_serial_ = top_serial(); }

}  // namespace orvel
