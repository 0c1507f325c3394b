#pragma once

// Opening and reading files a user named. A FIFO, a device or a folder under a file's name
// must neither hang nor feed us forever, so files are opened without waiting, judged on the
// opened descriptor, and never read past a cap.

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "filesys/file_bytes.h"
#include "filesys/io_error.h"

namespace orvel {

// How far a file may grow past the size it had when it was opened before a read stops
// with an error. Files such as /proc/self/pagemap report size 0 and never end.
inline constexpr std::uint64_t kFileGrowthMargin = std::uint64_t{1} << 20;

// A regular file open for reading (blocking reads); closes its descriptor when dropped.
class RegularFile {
 public:
  // Opens `path` without waiting for a writer (a FIFO cannot hang us) and refuses anything
  // that is not a regular file, judged by fstat on the opened descriptor. Errors: the OS
  // error of open (ENOENT, EACCES, ...), or InvalidInput "not a regular file".
  static Result<RegularFile, IoError> open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  // The size fstat gave when the file was opened.
  std::uint64_t size_at_open() const { return size_; }
  // The most bytes a read of this file may take: `cap`, or the size at open plus the
  // growth margin when that is less.
  std::uint64_t read_limit(std::uint64_t cap) const;
  // Hands the descriptor over; the file no longer closes it.
  int release();

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The text of a read that stopped at its limit: "larger than {cap} bytes" when the cap
// was reached, "grew while being read" when the file outgrew its size at open.
IoError read_limit_error(const RegularFile& file, std::uint64_t cap);

// The whole content of the regular file at `path`. Fails (InvalidInput) rather than read
// more than `max_bytes` or more than the growth margin past the size at open; the buffer
// grows with the bytes that arrive, never to a claimed size. Open errors as RegularFile::open.
Result<FileBytes, IoError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace orvel
