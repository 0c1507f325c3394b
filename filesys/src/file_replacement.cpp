#include "filesys/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

namespace orvel {

namespace {

std::string temp_name_for(const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000);
}

void sync_folder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a folder that cannot be synced loses nothing.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<FileReplacement, IoError> FileReplacement::begin(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    std::filesystem::path real = std::filesystem::canonical(target, ec);
    if (!ec) target = real;
  }
  // Replacing by rename needs no write permission on the file itself: keep the protection
  // of a file that may not be written.
  if (::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return Err{IoError::from_errno(errno)};
  }
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path temp = dir / temp_name_for(target);
    int fd;
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Err{IoError::from_errno(errno)};
    }
    // Keep the permissions of a file we replace.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    return FileReplacement(std::move(target), std::move(temp), fd);
  }
  return Err{IoError::from_errno(EEXIST)};
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.temp_.clear();
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

IoResult FileReplacement::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{IoError::from_errno(errno)};
    }
    if (n == 0) return Err{IoError::other("the file took no bytes")};
    done += static_cast<std::size_t>(n);
  }
  return {};
}

IoResult FileReplacement::commit() {
  if (fd_ < 0 || temp_.empty()) return Err{IoError::other("replacement already ended")};
  int failure = 0;
  if (::fsync(fd_) != 0) failure = errno;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) failure = errno;
  if (failure != 0) {
    discard();
    return Err{IoError::from_errno(failure)};
  }
  temp_.clear();
  sync_folder(target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path());
  return {};
}

}  // namespace orvel
