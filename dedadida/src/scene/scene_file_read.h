#pragma once

#include <sys/mman.h>
#include <unistd.h>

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

  // Reads `file` whole into a mapping of its own; nothing when it is small, not a regular
  // file, or anything goes wrong (the caller then reads it as usual, which reports why).
  static std::optional<SceneFileBytes> read_apart(const PersistentFile& file) {
    constexpr std::uint64_t kApartBytes = std::uint64_t{16} << 20;
    if (!file.is_file_system()) return std::nullopt;
    auto opened = RegularFile::open(file.path());
    if (!opened) return std::nullopt;
    const std::uint64_t expected = opened->size_at_open();
    if (expected < kApartBytes || expected > SIZE_MAX - 1) return std::nullopt;
    SceneFileBytes out;
    // One byte more than expected tells whether the file grew.
    const std::size_t room = static_cast<std::size_t>(expected) + 1;
    const std::size_t mapped = whole_huge_pages(room);
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return std::nullopt;
    out.mapped_ = static_cast<std::uint8_t*>(p);
    out.mapped_size_ = mapped;
    prepare_fresh_memory_on_pool(p, room);
    std::size_t done = 0;
    while (done < room) {
      const ssize_t n = ::read(opened->fd(), out.mapped_ + done, room - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done == room) return std::nullopt;
    out.size_ = done;
    return out;
  }

 private:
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
