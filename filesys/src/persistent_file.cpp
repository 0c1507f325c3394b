#include "filesys/persistent_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/utf8.h"
#include "filesys/path_names.h"

namespace orvel {

IoError IoError::from_errno(int code) { return {Kind::Os, code, std::strerror(code)}; }

PersistentFile PersistentFile::file_system(std::filesystem::path path) {
  return file_system(std::make_shared<const std::filesystem::path>(std::move(path)));
}

PersistentFile PersistentFile::file_system(SharedPath path) {
  return PersistentFile(SourceKind::FileSystem, std::move(path));
}

PersistentFile PersistentFile::embedded(std::string name) {
  return PersistentFile(SourceKind::Embedded, std::make_shared<const std::filesystem::path>(std::move(name)));
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string temp_name_for(const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000);
  return name;
}

}  // namespace

std::vector<std::uint8_t> PersistentFile::read() const {
  std::vector<std::uint8_t> out;
  if (!is_file_system()) return out;
  // Non-blocking open so that a FIFO cannot hang us; only regular files are read.
  Fd fd(::open(path_->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return out;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  // Read straight into the result; a file that grows meanwhile is read to its end. Past
  // the expected size a small probe checks for more before the buffer grows.
  std::size_t done = 0;
  out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  for (;;) {
    std::uint8_t probe[4096];
    const bool full = done == out.size();
    ssize_t n = full ? ::read(fd.get(), probe, sizeof probe) : ::read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (n == 0) break;
    if (full) out.insert(out.end(), probe, probe + n);
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

IoResult PersistentFile::write(std::span<const std::uint8_t> bytes) const {
  if (!is_file_system()) return Err{IoError::other("Cannot write to non-filesystem PersistentFile")};
  // Through a symbolic link the file it names is replaced, not the link.
  std::filesystem::path target = *path_;
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    std::filesystem::path real = std::filesystem::canonical(target, ec);
    if (!ec) target = real;
  }
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::filesystem::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = dir / temp_name_for(target);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return Err{IoError::from_errno(errno)};
  }
  if (raw < 0) return Err{IoError::from_errno(EEXIST)};
  Fd fd(raw);
  // Keep the permissions of a file we replace.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd.get(), old.st_mode & 07777);
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return Err{IoError::from_errno(code)};
  }
  if (::close(fd.release()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return Err{IoError::from_errno(code)};
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return Err{IoError::from_errno(code)};
  }
  return {};
}

bool PersistentFile::exists() const {
  if (!is_file_system()) return true;
  struct stat st {};
  return ::stat(path_->c_str(), &st) == 0;
}

std::string PersistentFile::file_stem() const { return path_file_stem(path_->native()); }

std::string PersistentFile::file_name() const {
  auto name = path_file_name(path_->native());
  return name ? utf8_lossy(*name) : std::string();
}

}  // namespace orvel
