/*
 * Replaces a file through a temporary sibling, and moves a file out of the way under a free name.
 * A replacement runs in a fixed order: resolve a link, create the temporary file, write, sync,
 * close, rename, then sync the folder. The first error stops the sequence and is the one returned.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orvel::settings {
namespace {

// Call this straight after the failing call, before another one overwrites errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int fd, std::string_view bytes) {
  constexpr std::size_t kMaxChunk = 2147483647;
  while (!bytes.empty()) {
    // write may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the
    // other 6.
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxChunk));
    if (n < 0) {
      // Interrupted before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes the rename itself durable; a folder that cannot be synced is no failure.
void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which means the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code write_file_atomically(const std::filesystem::path& link_or_file, std::string_view bytes) {
  // Shared by all threads; with the process id it keeps temporary names of concurrent writers
  // apart.
  static std::atomic<unsigned> counter{0};
  // A symbolic link stays a link: the file it points to is the one replaced.
  std::error_code ec;
  std::filesystem::path path = link_or_file;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    // Resolved before the folder is taken, so the temporary file lies beside the real target and
    // the rename stays within one folder.
    path = std::filesystem::weakly_canonical(path, ec);
    if (ec) return ec;
  }
  const std::filesystem::path folder = path.parent_path();
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter.fetch_add(1)));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL refuses a name that exists, such as a leftover from an earlier process; only then is
    // the next number tried.
    if (fd < 0 && errno != EEXIST) return last_error();
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);

  std::error_code error = write_all(fd, bytes);
  // Must come before the rename, or a crash could leave the final name on incomplete data.
  if (!error && ::fsync(fd) != 0) error = last_error();
  // Closed even after an error, but a close failure does not replace an earlier one.
  if (::close(fd) != 0 && !error) error = last_error();
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  sync_folder(folder);
  return {};
}

std::filesystem::path move_aside(const std::filesystem::path& path) {
  for (int n = 1; n <= 100; ++n) {
    std::filesystem::path aside = path;
    aside += n == 1 ? std::string(".rejected") : ".rejected-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    // Without no-replace renames, a hard link claims the new name just as safely.
    if (errno == EINVAL && ::link(path.c_str(), aside.c_str()) == 0) {
      // If the old name cannot be removed, the new link is dropped again so the file keeps its
      // single original name.
      if (::unlink(path.c_str()) == 0) return aside;
      ::unlink(aside.c_str());
      return {};
    }
    // errno comes from the rename or, after EINVAL, from the link; in both cases EEXIST means the
    // name is taken and the next number is due.
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace orvel::settings
