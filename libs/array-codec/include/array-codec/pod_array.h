#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace orvel {

namespace pod_detail {
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
}  // namespace pod_detail

// An owned byte buffer as a reader hands it over: `length` bytes in use inside an
// allocation of `capacity` bytes (from malloc, so it can be handed on without a copy).
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // A buffer of `capacity` bytes whose first bytes are a copy of `bytes`.
  static ByteBuffer copy_of(std::span<const std::byte> bytes, std::size_t capacity);
  static ByteBuffer copy_of(std::span<const std::byte> bytes) {
    return copy_of(bytes, bytes.size());
  }

  std::size_t size() const { return length_; }
  std::size_t capacity() const { return capacity_; }
  const std::byte* data() const { return data_.get(); }
  std::byte* data() { return data_.get(); }
  std::span<const std::byte> bytes() const { return {data_.get(), length_}; }

  // Gives up the allocation; the buffer is empty afterwards.
  std::byte* release() {
    length_ = capacity_ = 0;
    return data_.release();
  }

 private:
  std::unique_ptr<std::byte, pod_detail::FreeDeleter> data_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
};

// An owned array of plain elements (no padding, no pointers), freed with free().
template <class T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>, "plain elements only");

 public:
  PodArray() = default;
  PodArray(T* data, std::size_t length, std::size_t capacity)
      : data_(data), length_(length), capacity_(capacity) {}

  std::size_t size() const { return length_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  const T* data() const { return data_.get(); }
  T* data() { return data_.get(); }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }
  std::span<const T> span() const { return {data_.get(), length_}; }
  std::span<T> span() { return {data_.get(), length_}; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + length_; }

 private:
  std::unique_ptr<T, pod_detail::FreeDeleter> data_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
};

// A byte length that is not a whole number of elements.
struct PodCastError {
  std::string_view message() const { return "unaligned Pod byte length"; }
  friend bool operator==(const PodCastError&, const PodCastError&) = default;
};

// The bytes of `bytes` (little-endian, laid out as in memory) as an array of T. The buffer
// is consumed. Byte-aligned elements keep the buffer's allocation when its capacity is a
// whole number of elements; otherwise the bytes are copied into an allocation aligned for T.
template <class T>
Result<PodArray<T>, PodCastError> pod_array_from_bytes(ByteBuffer bytes) {
  static_assert(std::is_trivially_copyable_v<T>, "plain elements only");
  constexpr std::size_t s = sizeof(T);
  constexpr std::size_t a = alignof(T);
  const std::size_t length = bytes.size();
  if (length == 0) return PodArray<T>{};
  if (length % s != 0) return Err{PodCastError{}};
  if (a == 1 && bytes.capacity() % s == 0) {
    const std::size_t capacity = bytes.capacity();
    // malloc memory implicitly holds objects of any trivially copyable type.
    return PodArray<T>{reinterpret_cast<T*>(bytes.release()), length / s, capacity / s};
  }
  // length is a multiple of sizeof(T), hence of alignof(T), as aligned_alloc asks.
  void* p = a == 1 ? std::malloc(length) : std::aligned_alloc(a, length);
  if (p == nullptr) fatal("out of memory while converting an array");
  std::memcpy(p, bytes.data(), length);
  return PodArray<T>{static_cast<T*>(p), length / s, length / s};
}

// Element types of the arrays found in documents and history files.
using Pod4b = std::array<std::uint8_t, 4>;    // one Rgba8 texel
using Pod16b = std::array<float, 4>;          // one Rgba32F texel
using PodWord = std::uint32_t;                // an f32 or unsigned 32-bit value
using PodRgb8 = std::array<std::uint8_t, 3>;  // one normal-map pixel
using PodTriangleState = std::array<std::uint8_t, 2>;
using PodVec2 = std::array<float, 2>;
using PodVec3 = std::array<float, 3>;
struct alignas(16) PodVec4 {
  float v[4];
};
static_assert(sizeof(PodVec4) == 16 && alignof(PodVec4) == 16);

inline Result<PodArray<Pod4b>, PodCastError> pod_vec4b_from_bytes_in_place(ByteBuffer b) {
  return pod_array_from_bytes<Pod4b>(std::move(b));
}
inline Result<PodArray<Pod16b>, PodCastError> pod_vec16b_from_bytes(ByteBuffer b) {
  return pod_array_from_bytes<Pod16b>(std::move(b));
}
inline Result<PodArray<PodWord>, PodCastError> pod_vec4b_from_bytes_copy(ByteBuffer b) {
  return pod_array_from_bytes<PodWord>(std::move(b));
}
inline Result<PodArray<PodRgb8>, PodCastError> cast_bytes_to_rgb8_list(ByteBuffer b) {
  return pod_array_from_bytes<PodRgb8>(std::move(b));
}
inline Result<PodArray<PodTriangleState>, PodCastError> cast_bytes_to_triangle_state_list(
    ByteBuffer b) {
  return pod_array_from_bytes<PodTriangleState>(std::move(b));
}
inline Result<PodArray<PodVec2>, PodCastError> cast_bytes_to_vec2_list(ByteBuffer b) {
  return pod_array_from_bytes<PodVec2>(std::move(b));
}
inline Result<PodArray<PodVec3>, PodCastError> cast_bytes_to_vec3_list(ByteBuffer b) {
  return pod_array_from_bytes<PodVec3>(std::move(b));
}
inline Result<PodArray<PodVec4>, PodCastError> cast_bytes_to_vec4_list(ByteBuffer b) {
  return pod_array_from_bytes<PodVec4>(std::move(b));
}

}  // namespace orvel
