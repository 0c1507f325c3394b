#pragma once

#include <mutex>

#include <ImfIO.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <Iex.h>

namespace orvel::image {

// Held by every OpenEXR read and write: the library's size caps and thread pool are
// process-wide settings that each of them changes for its own duration.
std::mutex& exr_library_mutex();

// OpenEXR input over bytes in memory; reads past the end throw, as the library expects.
class MemoryIStream final : public Imf::IStream {
 public:
  explicit MemoryIStream(std::span<const std::uint8_t> bytes) : Imf::IStream("memory"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    if (n < 0 || pos_ > bytes_.size() || static_cast<std::uint64_t>(n) > bytes_.size() - pos_) {
      throw IEX_NAMESPACE::InputExc("Unexpected end of file.");
    }
    std::memcpy(c, bytes_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::uint64_t>(n);
    return pos_ < bytes_.size();
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// OpenEXR output into a growing byte vector.
class MemoryOStream final : public Imf::OStream {
 public:
  MemoryOStream() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    if (n <= 0) return;
    if (pos_ + static_cast<std::uint64_t>(n) > bytes_.size()) bytes_.resize(pos_ + static_cast<std::uint64_t>(n));
    std::memcpy(bytes_.data() + pos_, c, static_cast<std::size_t>(n));
    pos_ += static_cast<std::uint64_t>(n);
  }
  uint64_t tellp() override { return pos_; }
  void seekp(uint64_t pos) override { pos_ = pos; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

}  // namespace orvel::image
