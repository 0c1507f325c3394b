#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvel {

// SipHash-1-3 (one compression round, three finalisation rounds), incremental.
// The default key is zero, as node identifiers use it.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t byte) { write(&byte, 1); }
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // pending bytes, little-endian
  std::size_t ntail_ = 0;    // number of pending bytes (0..7)
  std::uint64_t length_ = 0;
};

// SipHash-1-3 of the bytes under the zero key.
std::uint64_t siphash13(const void* data, std::size_t size);
inline std::uint64_t siphash13(std::string_view bytes) { return siphash13(bytes.data(), bytes.size()); }

}  // namespace orvel
