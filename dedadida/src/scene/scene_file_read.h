#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "fresh_arrays.h"
#include "base/result.h"
#include "dedadida/scene_io_error.h"
#include "filesys/persistent_file.h"
#include "filesys/regular_file.h"

namespace orvel {

// The whole content of a scene file. A file that is missing, unreadable or not a regular
// file (a folder, a FIFO) is an IoError with the reason: read as empty bytes it would pass
// for an empty scene. An embedded source gives no bytes, as a read of it always does.
inline Result<FileBytes, SceneIoError> read_scene_file(const PersistentFile& file) {
  auto bytes = file.read_at_most(UINT64_MAX);
  if (!bytes) return Err{SceneIoError::io_error(std::move(bytes.error()))};
  return std::move(bytes.value());
}

// A scene file's bytes, a large file's in a mapping of their own: the allocator keeps freed
// memory for reuse, so the file read onto the heap and dropped before the larger arrays of
// the scene are made would stay resident as a hole beneath them. A smaller file stays on the
// heap, where its freed pages serve the arrays made next without being faulted in again.
class SceneFileBytes {
 public:
  SceneFileBytes() = default;
  explicit SceneFileBytes(FileBytes bytes) : heap_(std::move(bytes)) {}
  SceneFileBytes(SceneFileBytes&& other) noexcept
      : heap_(std::move(other.heap_)),
        mapped_(std::exchange(other.mapped_, nullptr)),
        mapped_size_(std::exchange(other.mapped_size_, 0)),
        size_(std::exchange(other.size_, 0)) {}
  SceneFileBytes& operator=(SceneFileBytes&& other) noexcept {
    if (this != &other) {
      unmap();
      heap_ = std::move(other.heap_);
      mapped_ = std::exchange(other.mapped_, nullptr);
      mapped_size_ = std::exchange(other.mapped_size_, 0);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~SceneFileBytes() { unmap(); }

  std::span<const std::uint8_t> bytes() const {
    if (mapped_ != nullptr) return {mapped_, size_};
    return heap_;
  }

  // The same bytes to work on in place, when they are in a mapping of their own; else empty.
  std::span<std::uint8_t> writable() { return {mapped_, mapped_ != nullptr ? size_ : 0}; }

  // Hands back the whole pages that lie in bytes [offset, offset + length) of a mapping of
  // their own, which then read as zeros; the rest of the bytes stay. Nothing for bytes on the heap.
  void release_part(std::size_t offset, std::size_t length) {
    if (mapped_ == nullptr || offset >= size_) return;
    length = std::min(length, size_ - offset);
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = (offset + page - 1) / page * page;
    const std::size_t last = (offset + length) / page * page;
    if (last > first) (void)::madvise(mapped_ + first, last - first, MADV_DONTNEED);
  }

  // Reads `file` whole into a mapping of its own; nothing when it is small, not a regular
  // file, or anything goes wrong (the caller then reads it as usual, which reports why). The
  // parts are backed and read by the task pool's threads side by side: the copy out of the
  // system's cache is most of the time, and one thread does it slowly.
  static std::optional<SceneFileBytes> read_apart(const PersistentFile& file) {
    constexpr std::uint64_t kApartBytes = std::uint64_t{16} << 20;
    constexpr std::size_t kPart = std::size_t{4} << 20;
    if (!file.is_file_system()) return std::nullopt;
    auto opened = RegularFile::open(file.path());
    if (!opened) return std::nullopt;
    const std::uint64_t expected = opened->size_at_open();
    if (expected < kApartBytes || expected > SIZE_MAX - 1) return std::nullopt;
    SceneFileBytes out;
    const auto size = static_cast<std::size_t>(expected);
    const std::size_t mapped = whole_huge_pages(size);
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return std::nullopt;
    out.mapped_ = static_cast<std::uint8_t*>(p);
    out.mapped_size_ = mapped;
    advise_huge_pages(p, size);
    std::atomic<bool> whole{true};
    tbb::parallel_for(std::size_t{0}, (size + kPart - 1) / kPart, [&](std::size_t i) {
      const std::size_t at = i * kPart;
      const std::size_t length = std::min(kPart, size - at);
      prepare_fresh_memory(out.mapped_ + at, length);
      if (!read_at(opened->fd(), out.mapped_ + at, length, at)) whole = false;
    });
    // A file that shrank or grew meanwhile is read again as usual.
    std::uint8_t beyond = 0;
    if (!whole || read_at(opened->fd(), &beyond, 1, size)) return std::nullopt;
    out.size_ = size;
    return out;
  }

 private:
  // Reads exactly `length` bytes at `offset`; false at the end of the file or on an error.
  static bool read_at(int fd, std::uint8_t* to, std::size_t length, std::size_t offset) {
    while (length > 0) {
      const ssize_t n = ::pread(fd, to, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      const auto got = static_cast<std::size_t>(n);
      to += got;
      offset += got;
      length -= got;
    }
    return true;
  }

  void unmap() {
    if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
    mapped_size_ = size_ = 0;
  }

  FileBytes heap_;
  std::uint8_t* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::size_t size_ = 0;
};

// As read_scene_file, a large file's bytes apart from the heap.
inline Result<SceneFileBytes, SceneIoError> read_scene_file_apart(const PersistentFile& file) {
  if (auto apart = SceneFileBytes::read_apart(file)) return std::move(*apart);
  auto bytes = read_scene_file(file);
  if (!bytes) return Err{std::move(bytes.error())};
  return SceneFileBytes(std::move(*bytes));
}

}  // namespace orvel
