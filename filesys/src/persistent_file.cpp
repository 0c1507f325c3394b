#include "filesys/persistent_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"
#include "filesys/file_replacement.h"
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
  auto replacement = FileReplacement::begin(*path_);
  if (!replacement) return Err{replacement.error()};
  if (auto r = replacement->write_all(bytes); !r) return r;
  return replacement->commit();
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
