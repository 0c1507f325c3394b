/*
 * Storage comes from the C heap so it can grow without being zero-filled. Moves hand the block
 * over and leave the source empty, and the destructor frees whichever block is still held.
 */
#include "filesys/file_bytes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/huge_pages.h"

namespace orvel {

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  // Without this check, a self-move would free the block and then keep pointing at it.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

FileBytes::~FileBytes() { std::free(data_); }

void FileBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  void* grown = std::realloc(data_, capacity);
  // A failed realloc leaves the old block alive, so the object still holds its bytes when this
  // throws.
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(grown);
  // The fresh part is first touched by the read: huge pages make that a few faults, not one per 4 KiB.
  prepare_fresh_memory(data_ + size_, capacity - size_);
  capacity_ = capacity;
}

bool operator==(const FileBytes& a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace orvel
