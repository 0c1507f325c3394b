// Where undo records keep their files: one private run folder per process under the user's
// cache folder, a folder per record inside it, files opened without following links.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/model/byte_sink.h"
#include "core/state/document_history.h"
#include "filesys/locations.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// The name serves twice: in the runs folder it guards the making and cleanup of runs, and inside a
// run folder it is held while that run lives.
constexpr const char* kLockName = "lock";
constexpr std::string_view kRunPrefix = "run-";

DocumentFileError denied() { return DocumentFileError(DocumentFileErrorKind::FileSystemPermissionDenied); }

// Owns one descriptor, with -1 for none. A move leaves -1 in the source, so a descriptor is closed
// once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it; the caller has to close it from then on.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Starts again when a signal interrupts the call. On any other failure errno is left for the
// caller, and remove_ended_history_runs reads it.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Makes `dir` (mode 0700) unless it exists, then checks it is a real folder of ours that
// nobody else can enter: a name another user made first, or a link, is refused, never used.
bool make_private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // lstat looks at the name itself, so a link to a folder fails the S_ISDIR test.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // The mask picks the group and other bits: 0755 leaves 055 and is tightened to 0700, while 0700
  // leaves 0 and is kept.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// A relative XDG_CACHE_HOME is ignored in favour of .cache in the home folder.
std::optional<fs::path> user_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".cache";
}

// "<user cache>/<app id>/history", each of the last two private.
std::optional<fs::path> make_runs_folder() {
  auto cache = user_cache_folder();
  if (!cache) return std::nullopt;
  std::error_code ec;
  // The error is not looked at here, because a missing parent makes the next mkdir fail.
  fs::create_directories(*cache, ec);
  const fs::path app = *cache / application_id();
  if (!make_private_folder(app)) return std::nullopt;
  const fs::path runs = app / "history";
  if (!make_private_folder(runs)) return std::nullopt;
  return runs;
}

// Returns an empty Fd when either the open or the lock fails. The lock lasts as long as the
// descriptor stays open, so the caller decides its life by keeping or dropping the Fd. With
// LOCK_NB a lock held elsewhere fails at once instead of waiting.
Fd lock_file(const fs::path& path, bool create, int operation) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  Fd fd(open_retrying(path.c_str(), flags, 0600));
  if (!fd) return fd;
  int r;
  do {
    r = ::flock(fd.get(), operation);
  } while (r != 0 && errno == EINTR);
  if (r != 0) fd.reset();
  return fd;
}

// The run folder of this process. A forked child that uses the history gets a run of its
// own, so that its exit never removes its parent's records.
struct Run {
  // Guards the other fields; make_run_folder expects its caller to hold it.
  std::mutex mutex;
  fs::path folder;
  pid_t owner = 0;
  // Kept open after the run is made, because the lock on it tells other processes that the run is
  // still alive.
  int lock_fd = -1;
  bool exit_hook = false;
  bool ended = false;  // set at exit: records destroyed later make no new run
};

Run& current_run() {
  static Run* run = new Run;  // never destroyed: the exit hook still reads it
  return *run;
}

void remove_run_at_exit() {
  Run& run = current_run();
  std::lock_guard guard(run.mutex);
  // In a forked child that made no run of its own, owner is still the parent's pid, so the
  // parent's folder is left alone.
  if (run.owner != ::getpid() || run.folder.empty()) return;
  std::error_code ec;
  fs::remove_all(run.folder, ec);
  run.folder.clear();
  run.ended = true;
}

std::optional<fs::path> make_run_folder(Run& run) {
  auto runs = make_runs_folder();
  if (!runs) return std::nullopt;
  // Start-up cleanup and the making of a run folder exclude each other across processes, so
  // a run folder is never seen between its making and its lock.
  Fd guard = lock_file(*runs / kLockName, true, LOCK_EX);
  if (!guard) return std::nullopt;
  remove_ended_history_runs(*runs);
  // mkdtemp replaces the six X characters in place, so the folder name may be read from the string
  // only after the call.
  std::string pattern = (*runs / (std::string(kRunPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const fs::path folder = pattern;
  Fd lock = lock_file(folder / kLockName, true, LOCK_EX | LOCK_NB);
  if (!lock) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return std::nullopt;
  }
  // In a forked child this is the inherited copy of the parent's descriptor. A flock lock belongs
  // to the shared open file, so closing the copy does not release the parent's lock.
  if (run.lock_fd >= 0) ::close(run.lock_fd);
  run.lock_fd = lock.release();
  return folder;
}

// Also makes the folder when it does not exist, even for callers that only read. The descriptor
// comes back raw, and the caller has to take ownership of it.
Result<int, DocumentFileError> open_record_folder(const HistoryRecorder& recorder, fs::path& path) {
  auto dir = create_recorder_directory(recorder);
  if (!dir) return Err{dir.error()};
  path = *dir;
  const int fd = open_retrying(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err{denied()};
  return fd;
}

}  // namespace

// Makes the run folder on first use and returns the same one afterwards. A pid other than the
// owner's means a forked child, which goes on to make its own run.
Result<fs::path, DocumentFileError> history_root_directory() {
  Run& run = current_run();
  std::lock_guard guard(run.mutex);
  if (run.owner == ::getpid()) {
    if (!run.folder.empty()) return run.folder;
    if (run.ended) return Err{denied()};
  }
  auto folder = make_run_folder(run);
  if (!folder) return Err{denied()};
  run.folder = *folder;
  run.owner = ::getpid();
  // exit_hook and the atexit registration are both inherited across fork, so a child of a process
  // that has registered the hook does not add it again.
  if (!run.exit_hook) {
    run.exit_hook = true;
    std::atexit(remove_run_at_exit);
  }
  return run.folder;
}

// A run counts as ended when its lock can be taken or its lock file does not exist.
// make_run_folder calls this while holding the lock of the runs folder, so a run still being made
// is not mistaken for an ended one.
void remove_ended_history_runs(const fs::path& runs) {
  DIR* dir = ::opendir(runs.c_str());
  if (dir == nullptr) return;
  // Folders are gathered first and removed after closedir, so the listing does not change while it
  // is being read.
  std::vector<fs::path> ended;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kRunPrefix)) continue;
    const fs::path folder = runs / std::string(name);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const fs::path lock = folder / kLockName;
    Fd fd(open_retrying(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      // No lock: a run that ended before it took one. Anything else odd is left alone.
      if (errno == ENOENT) ended.push_back(folder);
      continue;
    }
    // A live run holds this lock, so the attempt fails at once and its folder is kept.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ended.push_back(folder);
  }
  ::closedir(dir);
  for (const fs::path& folder : ended) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

// Can be called again for the same record, since an existing private folder is accepted. The lock
// name is refused as an id because the run's own lock file already has it.
Result<fs::path, DocumentFileError> create_recorder_directory(const HistoryRecorder& recorder) {
  auto root = history_root_directory();
  if (!root) return Err{root.error()};
  // An id is one plain name; anything else would leave the run folder.
  if (recorder.id.empty() || recorder.id == "." || recorder.id == ".." || recorder.id.find('/') != std::string::npos ||
      recorder.id == kLockName) {
    return Err{denied()};
  }
  const fs::path dir = *root / recorder.id;
  if (!make_private_folder(dir)) return Err{denied()};
  return dir;
}

Result<std::unique_ptr<model::FdWriteTarget>, DocumentFileError> create_record_file(const HistoryRecorder& recorder,
                                                                                    std::string_view name) {
  fs::path path;
  auto folder = open_record_folder(recorder, path);
  if (!folder) return Err{folder.error()};
  Fd dir(*folder);
  const std::string file_name(name);
  if (file_name.empty() || file_name.find('/') != std::string::npos) {
    return Err{DocumentFileError(DocumentFileErrorKind::FileWriteFailed)};
  }
  int fd;
  do {
    // Opened relative to the folder's descriptor, so a later change to the path cannot redirect
    // it. An existing file of that name is emptied.
    fd = ::openat(dir.get(), file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{DocumentFileError(DocumentFileErrorKind::FileWriteFailed)};
  return std::make_unique<model::FdWriteTarget>(fd);
}

// Any failure gives nullopt, while an empty file gives an empty vector, so callers can tell the
// two apart.
std::optional<std::vector<std::byte>> read_record_file(const HistoryRecorder& recorder, std::string_view name) {
  fs::path path;
  auto folder = open_record_folder(recorder, path);
  if (!folder) return std::nullopt;
  Fd dir(*folder);
  const std::string file_name(name);
  if (file_name.empty() || file_name.find('/') != std::string::npos) return std::nullopt;
  int raw;
  do {
    raw = ::openat(dir.get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  Fd fd(raw);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::vector<std::byte> bytes;
  // The size only saves reallocations; the loop reads until end of file, whatever length was
  // stated.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::byte chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

std::optional<std::size_t> count_record_files(const HistoryRecorder& recorder) {
  fs::path path;
  auto folder = open_record_folder(recorder, path);
  if (!folder) return std::nullopt;
  // On success the stream owns the descriptor and closedir closes it; on failure it has to be
  // closed by hand.
  DIR* dir = ::fdopendir(*folder);
  if (dir == nullptr) {
    ::close(*folder);
    return std::nullopt;
  }
  std::size_t count = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    unsigned char type = entry->d_type;
    // Some file systems do not report a type, so the entry is looked up. DT_DIR then stands for
    // anything that is not a regular file, as only DT_REG is counted.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : DT_DIR;
    }
    if (type == DT_REG) ++count;
  }
  ::closedir(dir);
  return count;
}

// Adds up the sizes of the regular files in the record's folder and its subfolders. Unlike the
// read and write calls it does not make the folder, so a missing one is an error and sets the size
// to 0.
Result<void, DocumentFileError> measure_recorder_directory(HistoryRecorder& recorder) {
  const auto failed = [&recorder]() -> Result<void, DocumentFileError> {
    recorder.size_bytes = 0;
    return Err{DocumentFileError(DocumentFileErrorKind::FileWriteFailed)};
  };
  auto root = history_root_directory();
  if (!root) return failed();
  const fs::path top = *root / recorder.id;
  struct stat st {};
  if (::stat(top.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failed();

  std::uint64_t total = 0;
  std::vector<fs::path> stack{top};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened is skipped, so the total may come out too low.
    if (dir == nullptr) continue;
    while (struct dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      fs::path path = folder / std::string(name);
      struct stat entry_st {};
      // Links are seen as links and neither followed nor counted, which keeps the walk inside the
      // folder and free of loops.
      if (::lstat(path.c_str(), &entry_st) != 0) continue;
      if (S_ISDIR(entry_st.st_mode)) {
        stack.push_back(std::move(path));
      } else if (S_ISREG(entry_st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(entry_st.st_size);
        // The sum stops at the maximum instead of wrapping: with a total 10 below it and a file of
        // 20 bytes, 20 exceeds the 10 left and the result is the maximum, where plain addition
        // would give 9.
        total = size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                         : total + size;
      }
    }
    ::closedir(dir);
  }
  recorder.size_bytes = total;
  return {};
}

void remove_recorder_directory(std::string_view id) {
  // An empty id would name the run folder itself and \"..\" its parent, so a removal would take
  // other records with it.
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos) return;
  // Once the exit hook has removed the run this fails, and records destroyed later have nothing
  // left to delete.
  auto root = history_root_directory();
  if (!root) return;
  const fs::path dir = *root / std::string(id);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace orvel
