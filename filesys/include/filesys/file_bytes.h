#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvel {

// The bytes of a file read whole. Unlike std::vector its storage is never zero-filled before
// the read writes it: for a large file that fill costs as much as the read itself.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  const std::uint8_t* data() const { return data_; }
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  operator std::span<const std::uint8_t>() const { return {data_, size_}; }
  std::vector<std::uint8_t> to_vector() const { return {begin(), end()}; }

  // Makes room for `capacity` bytes, keeping the first size() ones; the rest is left unwritten.
  // Throws std::bad_alloc when the memory is not there.
  void reserve(std::size_t capacity);
  // Sets the size within the capacity; bytes past the old size are whatever the caller wrote.
  void set_size(std::size_t size) { size_ = size; }
  std::size_t capacity() const { return capacity_; }

  friend bool operator==(const FileBytes& a, std::span<const std::uint8_t> b);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace orvel
