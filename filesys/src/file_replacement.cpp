#include "filesys/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace orvel {

namespace {

constexpr std::string_view kTemporaryMarker = ".saving-";
constexpr std::size_t kRandomLength = 12;
constexpr std::string_view kRandomAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string random_part() {
  unsigned char bytes[kRandomLength];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
  }
  std::string out;
  for (unsigned char b : bytes) out += kRandomAlphabet[b % kRandomAlphabet.size()];
  return out;
}

// The target part of a temporary file's name, or none when `entry` is no temporary's name.
std::optional<std::string_view> temporary_target(std::string_view entry) {
  const std::size_t tail = kTemporaryMarker.size() + kRandomLength;
  if (entry.size() <= tail) return std::nullopt;
  const std::string_view random = entry.substr(entry.size() - kRandomLength);
  if (entry.substr(entry.size() - tail, kTemporaryMarker.size()) != kTemporaryMarker ||
      random.find_first_not_of(kRandomAlphabet) != std::string_view::npos) {
    return std::nullopt;
  }
  return entry.substr(0, entry.size() - tail);
}

// The part of a temporary's name before the marker: the target's name, cut (at a character
// boundary) where the whole name would pass the folder's limit on name length.
std::string temporary_prefix(const std::filesystem::path& dir, const std::string& target_name) {
  const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::size_t max_name = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  const std::size_t suffix = kTemporaryMarker.size() + kRandomLength;
  if (target_name.size() + suffix <= max_name) return target_name;
  std::size_t keep = max_name > suffix ? max_name - suffix : 0;
  // No UTF-8 sequence is split: continuation bytes go with the character they end.
  while (keep > 0 && (static_cast<unsigned char>(target_name[keep]) & 0xC0) == 0x80) --keep;
  return target_name.substr(0, keep);
}

// Removes the temporary files whose target part `matches`, left by earlier saves (a killed
// process, a power cut). A temporary file is locked for as long as its save runs, so one we
// can lock belongs to no live save. Only regular files of ours are touched.
template <class Matches>
void remove_stale_temporaries(const std::filesystem::path& dir, Matches&& matches) {
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return;
  const int dir_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<std::string_view> target = temporary_target(entry->d_name);
    if (!target || !matches(*target)) continue;
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | kFlags);
    // It took the permissions of the file it was to replace, which may be write-only.
    if (fd < 0 && errno == EACCES) fd = ::openat(dir_fd, entry->d_name, O_WRONLY | kFlags);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      (void)::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(listing);
}

// Creates and locks a fresh temporary file; -1 with errno set on failure.
int create_temporary(const std::filesystem::path& temp) {
  int fd;
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // A file system without locks still saves; its leftovers are just never removed.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  struct stat st {};
  // Another save that cleans up may have taken the fresh file for a leftover before we
  // locked it: then it is gone or about to go.
  if ((locked != 0 && errno == EWOULDBLOCK) || (::fstat(fd, &st) == 0 && st.st_nlink == 0)) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

void sync_folder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a folder that cannot be synced loses nothing.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

void remove_replacement_leftovers(const std::filesystem::path& folder, std::string_view target_suffix) {
  remove_stale_temporaries(folder.empty() ? std::filesystem::path(".") : folder,
                           [target_suffix](std::string_view target) { return target.ends_with(target_suffix); });
}

Result<FileReplacement, IoError> FileReplacement::begin(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // The user named the link: its file is replaced, never the link itself.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) {
      return Err{IoError{IoError::Kind::Os, ec.value(),
                         "the symbolic link " + path.string() + " leads to no file: " + ec.message()}};
    }
    target = std::move(real);
  }
  // Replacing by rename needs no write permission on the file itself: keep the protection
  // of a file that may not be written.
  if (::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return Err{IoError::from_errno(errno)};
  }
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = temporary_prefix(dir, target.filename().string());
  remove_stale_temporaries(dir, [&name](std::string_view target) { return target == name; });
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path temp = dir / (name + std::string(kTemporaryMarker) + random_part());
    const int fd = create_temporary(temp);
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
  // Unlinked while still locked, so that no cleaner takes it meanwhile.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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
  // Renamed while still open and locked, so that no cleaner takes it for a leftover. Once
  // fsync succeeded, closing reports nothing new.
  if (::fsync(fd_) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int failure = errno;
    discard();
    return Err{IoError::from_errno(failure)};
  }
  temp_.clear();
  ::close(fd_);
  fd_ = -1;
  sync_folder(target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path());
  return {};
}

}  // namespace orvel
