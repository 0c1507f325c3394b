/*
 * Checks how a GPU buffer vector picks its capacity and how the vector behaves on a real device.
 * The capacity tests need no GPU: they pass hand-made limits to buffer_vector_capacity and its
 * checked form and compare plain numbers. The device tests share the fixture's GpuResources,
 * record writes into a command encoder and then submit it to read the buffer back. A write
 * therefore becomes visible to the assertions after submit_and_read has run the encoder it was
 * recorded into.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gpu/gpu_buffer_vector.h"
#include "gpu/gpu_resources.h"
#include "gpu_fixture.h"

namespace orvel {
namespace {

constexpr WGPUBufferUsage kStorage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;

// The remaining limits stay zero, so the expected capacities rest on these two values alone.
WGPULimits limits_with(std::uint64_t max_buffer, std::uint64_t max_storage_binding) {
  WGPULimits limits{};
  limits.maxBufferSize = max_buffer;
  limits.maxStorageBufferBindingSize = max_storage_binding;
  return limits;
}

// The need is rounded up to a power of two, with 0 giving 1, then capped at the limit divided by
// the element size, and never drops below the need. With 16-byte elements and a 1600-byte binding
// limit the cap is 100: 90 rounds to 128 and is cut to 100, while 120 also rounds to 128 but stays
// at 120, because the cap may not undercut what was asked for.
TEST(BufferVectorCapacity, PowersOfTwoCappedByTheDeviceButNeverBelowNeeded) {
  struct Case {
    std::uint64_t needed, element_size;
    WGPUBufferUsage usage;
    std::uint64_t max_buffer, max_storage_binding, capacity;
  };
  const Case cases[] = {
      {0, 40, kStorage, 1 << 28, 1 << 27, 1},
      {1, 40, kStorage, 1 << 28, 1 << 27, 1},
      {33, 16, kStorage, 1 << 28, 1 << 27, 64},
      {5, 112, kStorage, 1 << 28, 1 << 27, 8},
      {64, 4, kStorage, 1 << 28, 1 << 27, 64},
      // The storage binding allows 100 elements of 16 bytes.
      {60, 16, kStorage, 1 << 28, 1600, 64},
      {90, 16, kStorage, 1 << 28, 1600, 100},
      {120, 16, kStorage, 1 << 28, 1600, 120},
      // Without storage usage only the buffer size caps.
      {90, 16, WGPUBufferUsage_Uniform, 1 << 28, 1600, 128},
      {90, 16, WGPUBufferUsage_Uniform, 1600, 1 << 27, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buffer_vector_capacity(c.needed, c.element_size, c.usage,
                                     limits_with(c.max_buffer, c.max_storage_binding), "test"),
              c.capacity)
        << c.needed << " x " << c.element_size;
  }
}

TEST(BufferVectorCapacity, StopsWhenTheBufferWouldExceedTheDevice) {
  EXPECT_DEATH(buffer_vector_capacity(120, 16, kStorage, limits_with(1600, 1600), "shapes"),
               "GPU buffer shapes needs 1920 bytes, exceeding the device allocation limit of 1600 "
               "bytes");
  // The product of count and element size does not fit in 64 bits here, so the pattern pins the
  // refusal and the limit but leaves the printed byte count open.
  EXPECT_DEATH(buffer_vector_capacity(UINT64_MAX / 2, 64, kStorage, limits_with(1600, 1600), "huge"),
               "GPU buffer huge needs [0-9]+ bytes, exceeding the device allocation limit of 1600 "
               "bytes");
}

TEST(BufferVectorCapacity, TheCheckedFormRefusesWithTheMessageInsteadOfStopping) {
  std::string refusal;
  EXPECT_EQ(try_buffer_vector_capacity(120, 16, kStorage, limits_with(1600, 1600), "shapes", &refusal),
            std::nullopt);
  EXPECT_EQ(refusal, "GPU buffer shapes needs 1920 bytes, exceeding the device allocation limit of 1600 bytes");
  // Rounding 6 gives 8, the binding limit of 448 bytes cuts that to 4, and the need lifts it back
  // to 6. The resulting 672 bytes are well under the 1 MiB buffer limit, so nothing is refused.
  EXPECT_EQ(try_buffer_vector_capacity(6, 112, kStorage, limits_with(1 << 20, 112 * 4), "params", &refusal), 6u);
}

struct Record {
  std::uint8_t bytes[112];
};

// Record i is filled with the byte first + i, so reading one byte at a record's start tells which
// record landed there.
std::vector<Record> records(std::size_t count, std::uint8_t first) {
  std::vector<Record> out(count);
  for (std::size_t i = 0; i < count; ++i) std::memset(out[i].bytes, first + i, sizeof(Record));
  return out;
}

TEST(GpuBufferVector, WithCapacityFollowsTheGrowthRule) {
  ORVEL_REQUIRE_GPU(gpu);
  struct Case {
    std::uint64_t element_size, needed, buffer_size;
  };
  // The expected sizes are capacity times element size: 33 elements round to 64, and 64 x 16 is
  // 1024 bytes. A need of 0 still allocates one element, here 4 bytes.
  for (const Case& c : {Case{40, 1, 40}, Case{16, 33, 1024}, Case{4, 0, 4}}) {
    GpuBufferVector vector =
        GpuBufferVector::with_capacity(gpu, "test::vector", c.element_size, c.needed, kStorage);
    EXPECT_EQ(vector.buffer_size(), c.buffer_size);
    // Asks WebGPU as well as the vector, so that the vector's own bookkeeping cannot drift from
    // the buffer it really holds.
    EXPECT_EQ(webgpu::wgpu().BufferGetSize(vector.buffer().get()), c.buffer_size);
    EXPECT_EQ(webgpu::wgpu().BufferGetUsage(vector.buffer().get()), kStorage);
    EXPECT_EQ(vector.len(), 0u);
  }
}

TEST(GpuBufferVector, WriteAllGrowsOnlyWhenItMust) {
  ORVEL_REQUIRE_GPU(gpu);
  // CopySrc is added because submit_and_read copies straight out of the vector's buffer.
  const WGPUBufferUsage usage = kStorage | WGPUBufferUsage_CopySrc;
  GpuBufferVector vector =
      GpuBufferVector::with_capacity(gpu, "test::params", sizeof(Record), 4, usage);
  ASSERT_EQ(vector.capacity(), 4u);

  webgpu::CommandEncoder empty = webgpu::create_command_encoder(gpu.device(), "empty");
  // The result tells the cases apart: 0 for nothing to write, 1 for a write into the existing
  // buffer, 2 for a write that first replaced the buffer. An empty write must not take a staging
  // chunk either.
  EXPECT_EQ(vector.write_all(gpu, empty, std::span<const Record>()), 0);
  EXPECT_EQ(vector.len(), 0u);
  EXPECT_EQ(gpu.staging_belt().active_chunk_count(), 0u);

  webgpu::CommandEncoder grow = webgpu::create_command_encoder(gpu.device(), "grow");
  const webgpu::Buffer before = vector.buffer();
  // Five records exceed the capacity of 4, so the vector grows to 8 records, which is 8 x 112 =
  // 896 bytes, in a new buffer that keeps the label and usage.
  EXPECT_EQ(vector.write_all(gpu, grow, std::span<const Record>(records(5, 1))), 2);
  EXPECT_EQ(vector.capacity(), 8u);
  EXPECT_EQ(vector.buffer_size(), 896u);
  EXPECT_EQ(vector.len(), 5u);
  EXPECT_FALSE(vector.buffer() == before);
  EXPECT_EQ(vector.label(), "test::params");
  EXPECT_EQ(vector.usage(), usage);
  std::vector<std::uint8_t> bytes =
      testing::submit_and_read(gpu, grow, vector.buffer().get(), 5 * sizeof(Record));
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[4 * sizeof(Record)], 5);

  webgpu::CommandEncoder again = webgpu::create_command_encoder(gpu.device(), "again");
  const webgpu::Buffer grown = vector.buffer();
  // Seven records still fit in 8, so the buffer handle has to stay the same; bind groups made from
  // it would otherwise point at an old buffer.
  EXPECT_EQ(vector.write_all(gpu, again, std::span<const Record>(records(7, 20))), 1);
  EXPECT_TRUE(vector.buffer() == grown);
  EXPECT_EQ(vector.len(), 7u);
  bytes = testing::submit_and_read(gpu, again, vector.buffer().get(), 7 * sizeof(Record));
  EXPECT_EQ(bytes[0], 20);
  EXPECT_EQ(bytes[6 * sizeof(Record)], 26);
}

TEST(GpuBufferVector, ReserveAndPartialWrites) {
  ORVEL_REQUIRE_GPU(gpu);
  const WGPUBufferUsage usage = kStorage | WGPUBufferUsage_CopySrc;
  GpuBufferVector vector = GpuBufferVector::new_zeroed(gpu, "test::zeroed", 16, 3, usage);
  // A zeroed vector keeps the exact count of 3 instead of rounding to 4; the power-of-two rule
  // shows up at the later growth, where 5 becomes 8.
  EXPECT_EQ(vector.capacity(), 3u);
  EXPECT_FALSE(vector.reserve(gpu, 3));

  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "partial");
  const std::uint32_t words[4] = {5, 6, 7, 8};
  // The start is an element index, not a byte offset: element 1 of 16 bytes begins at byte 16,
  // which is word 4 of the twelve read back.
  vector.write_at(gpu, encoder, 1, std::as_bytes(std::span(words)));
  std::vector<std::uint8_t> bytes = testing::submit_and_read(gpu, encoder, vector.buffer().get(), 48);
  std::uint32_t read[12];
  std::memcpy(read, bytes.data(), 48);
  EXPECT_EQ((std::vector<std::uint32_t>(read, read + 12)),
            (std::vector<std::uint32_t>{0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0}));

  EXPECT_TRUE(vector.reserve(gpu, 5));
  EXPECT_EQ(vector.capacity(), 8u);
  EXPECT_EQ(vector.label(), "test::zeroed");
  // The length may be raised up to the capacity without writing anything.
  vector.set_len(8);
  EXPECT_EQ(vector.len(), 8u);
}

TEST(GpuBufferVector, OutOfRangeWritesAndLengthsStop) {
  ORVEL_REQUIRE_GPU(gpu);
  GpuBufferVector vector = GpuBufferVector::with_capacity(gpu, "test::bounds", 4, 4, kStorage);
  EXPECT_DEATH(vector.set_len(5), "assertion failed: len <= self.capacity");
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "bounds");
  const std::uint32_t words[2] = {1, 2};
  // Two elements from index 3 would end at 5, past the capacity of 4. The message is matched as a
  // regular expression, hence the escaped plus sign and parentheses.
  EXPECT_DEATH(vector.write_at(gpu, encoder, 3, std::span<const std::uint32_t>(words)),
               "assertion failed: start \\+ data.len\\(\\) <= self.capacity");
}

}  // namespace
}  // namespace orvel
