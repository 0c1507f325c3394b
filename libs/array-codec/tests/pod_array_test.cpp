/*
 * Checks the conversion of byte buffers into typed arrays: when the allocation is kept, when the
 * bytes are copied, and which lengths are refused. The tests fill a ByteBuffer with known bytes,
 * move it into one of the typed wrappers, and compare addresses, sizes and contents of the result.
 */
#include "array-codec/pod_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvel {
namespace {

// Counts from 1, so each element has a recognisable value: the second group of four is 5, 6, 7, 8.
std::vector<std::byte> counting_bytes(std::size_t n) {
  std::vector<std::byte> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::byte(i + 1);
  return v;
}

TEST(PodArray, ByteAlignedElementsReuseTheBufferWhenTheCapacityDivides) {
  struct Case {
    std::size_t length, capacity;
    bool reused;
  };
  // Capacity 12 is three whole texels and is kept. Capacity 10 leaves a remainder of 2, so the 8
  // used bytes are copied and the capacity becomes 2 elements.
  for (const Case c : {Case{8, 12, true}, Case{8, 10, false}, Case{8, 8, true}}) {
    const auto bytes = counting_bytes(c.length);
    ByteBuffer buf = ByteBuffer::copy_of(bytes, c.capacity);
    // Taken before the move, since the conversion consumes the buffer.
    const std::byte* before = buf.data();
    auto r = pod_vec4b_from_bytes_in_place(std::move(buf));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->size(), 2u);
    EXPECT_EQ(static_cast<const void*>(r->data()) == before, c.reused) << c.capacity;
    EXPECT_EQ(r->capacity(), c.reused ? c.capacity / 4 : 2u);
    EXPECT_EQ(std::memcmp(r->data(), bytes.data(), 8), 0);
    EXPECT_EQ((*r)[1], (Pod4b{5, 6, 7, 8}));
  }
}

TEST(PodArray, NormalMapPixelsOfThreeBytes) {
  const auto nine = counting_bytes(9);
  ByteBuffer buf = ByteBuffer::copy_of(nine, 9);
  const std::byte* before = buf.data();
  auto r = cast_bytes_to_rgb8_list(std::move(buf));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 3u);
  EXPECT_EQ(static_cast<const void*>(r->data()), before);
  EXPECT_EQ((*r)[2], (PodRgb8{7, 8, 9}));

  // 10 % 3 leaves 1 byte over, so the conversion fails instead of dropping it.
  auto bad = cast_bytes_to_rgb8_list(ByteBuffer::copy_of(counting_bytes(10)));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unaligned Pod byte length");
}

TEST(PodArray, EmptyBytesGiveEmptyArraysOfEveryType) {
  EXPECT_TRUE(pod_vec4b_from_bytes_in_place(ByteBuffer{})->empty());
  EXPECT_TRUE(pod_vec16b_from_bytes(ByteBuffer{})->empty());
  // This buffer has 16 bytes allocated but none in use; the length decides, not the capacity.
  EXPECT_TRUE(pod_vec4b_from_bytes_copy(ByteBuffer::copy_of({}, 16))->empty());
  EXPECT_TRUE(cast_bytes_to_triangle_state_list(ByteBuffer{})->empty());
  EXPECT_TRUE(cast_bytes_to_vec2_list(ByteBuffer{})->empty());
  EXPECT_TRUE(cast_bytes_to_vec3_list(ByteBuffer{})->empty());
  EXPECT_TRUE(cast_bytes_to_vec4_list(ByteBuffer{})->empty());
}

TEST(PodArray, WiderElementsAreCopiedIntoAlignedStorage) {
  // 20 bytes leave 4 over for 16-byte elements, and so do 16 bytes for 12-byte ones.
  EXPECT_FALSE(cast_bytes_to_vec4_list(ByteBuffer::copy_of(counting_bytes(20))).ok());
  EXPECT_FALSE(cast_bytes_to_vec3_list(ByteBuffer::copy_of(counting_bytes(16))).ok());

  const auto bytes = counting_bytes(32);
  // Capacity 48 divides by 16, yet the bytes are still copied, because only elements of alignment
  // 1 may keep the allocation.
  auto r = cast_bytes_to_vec4_list(ByteBuffer::copy_of(bytes, 48));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r->data()) % 16, 0u);
  EXPECT_EQ(std::memcmp(r->data(), bytes.data(), 32), 0);

  // The words hold the bit patterns of the floats, so they are read back with memcpy rather than
  // converted as numbers.
  const float f[3] = {1.5f, -2.0f, 0.25f};
  auto w = pod_vec4b_from_bytes_copy(ByteBuffer::copy_of(std::as_bytes(std::span(f))));
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w->data()) % 4, 0u);
  float back[3];
  std::memcpy(back, w->data(), 12);
  EXPECT_EQ(back[2], 0.25f);
}

}  // namespace
}  // namespace orvel
