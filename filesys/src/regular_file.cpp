#include "filesys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "base/huge_pages.h"

namespace orvel {

Result<RegularFile, IoError> RegularFile::open(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{IoError::from_errno(errno)};
  RegularFile file(fd, 0);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Err{IoError::from_errno(errno)};
  if (!S_ISREG(info.st_mode)) return Err{IoError::invalid_input("not a regular file")};
  // Regular files never block; reads of ones on odd file systems should wait, not fail.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.size_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t RegularFile::read_limit(std::uint64_t cap) const {
  const std::uint64_t grown = size_ > UINT64_MAX - kFileGrowthMargin ? UINT64_MAX : size_ + kFileGrowthMargin;
  return std::min(cap, grown);
}

int RegularFile::release() { return std::exchange(fd_, -1); }

IoError read_limit_error(const RegularFile& file, std::uint64_t cap) {
  if (file.read_limit(UINT64_MAX) <= cap) return IoError::invalid_input("grew while being read");
  return IoError::invalid_input("larger than " + std::to_string(cap) + " bytes");
}

Result<FileBytes, IoError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto opened = RegularFile::open(path);
  if (!opened) return Err{std::move(opened.error())};
  const RegularFile& file = *opened;
  const std::uint64_t limit = file.read_limit(max_bytes);
  FileBytes out;
  try {
    // Read straight into the result, sized by fstat; past it the buffer grows as bytes come.
    out.reserve(static_cast<std::size_t>(std::min(file.size_at_open(), limit)));
    std::size_t done = 0;
    std::uint8_t probe[4096];
    for (;;) {
      // With the buffer full a small probe tells whether the file goes on (it grew, or its size
      // was not known), so that a file read whole is never copied into a larger buffer.
      const bool full = done == out.capacity();
      const ssize_t n = full ? ::read(file.fd(), probe, sizeof probe)
                             : ::read(file.fd(), out.data() + done, out.capacity() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Err{IoError::from_errno(errno)};
      }
      if (n == 0) break;
      const auto got = static_cast<std::size_t>(n);
      if (full) {
        if (done + got > limit) return Err{read_limit_error(file, max_bytes)};
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(limit - done, std::max<std::size_t>(done, 4096)));
        out.reserve(done + std::max(room, got));
        std::memcpy(out.data() + done, probe, got);
      }
      done += got;
      out.set_size(done);
    }
  } catch (const std::bad_alloc&) {
    return Err{IoError::from_errno(ENOMEM)};
  }
  return out;
}

}  // namespace orvel
