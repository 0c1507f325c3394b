/*
 * Checks that the byte sinks deliver what is written to them, in memory, compressed or to a file,
 * and that they report a failing destination. Output is compared with a plain reference, directly
 * or after decompression. Compressed sinks need finish() to complete their zstd frame, and
 * buffered ones flush() or destruction to empty the buffer, so this comes before the final
 * comparison. ScriptedTarget plays the destination: it collects bytes in a vector, and a list of
 * steps makes its writes short, interrupted or failing.
 */
#include <gtest/gtest.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "codec_test_support.h"
#include "core/model/byte_sink.h"
#include "core/model/record_writer.h"

namespace orvel::model {
namespace {

using testing::ScriptedTarget;
using testing::Step;

std::span<const std::byte> as_span(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// A linear congruential generator gives the same noise on each run. Its low bits repeat quickly,
// so the top byte is taken.
std::vector<std::byte> filler(std::size_t n) {
  std::vector<std::byte> out(n);
  std::uint32_t x = 12345;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = std::byte(x >> 24);
  }
  return out;
}

TEST(ByteSinks, OneModelGivesTheSameBytesThroughEverySink) {
  const Document doc{testing::make_sample_model()};
  for (std::uint8_t byte_arrays : {0, 1, 2}) {
    RecordWriteSettings settings;
    settings.byte_arrays = byte_arrays;

    MemorySink memory;
    ASSERT_TRUE(write_record_to(memory, doc, settings).ok());
    const auto& want = memory.bytes();
    // Mode 0 must match what the writer does when it is given no settings.
    if (byte_arrays == 0) {
      MemorySink again;
      ASSERT_TRUE(write_record_to(again, doc).ok());
      EXPECT_EQ(again.bytes(), want);
    }

    CompressedMemorySink compressed_memory;
    ASSERT_TRUE(write_record_to(compressed_memory, doc, settings).ok());
    ASSERT_TRUE(compressed_memory.finish().ok());
    EXPECT_EQ(testing::zstd_decompress(compressed_memory.bytes()), want);

    std::vector<std::byte> file_a;
    CompressedFileSink compressed_file(std::make_unique<ScriptedTarget>(&file_a));
    ASSERT_TRUE(write_record_to(compressed_file, doc, settings).ok());
    ASSERT_TRUE(compressed_file.finish().ok());
    // One frame, and the same frame as in memory.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(file_a.data(), file_a.size()), file_a.size());
    EXPECT_EQ(file_a, compressed_memory.bytes());

    std::vector<std::byte> file_d;
    {
      BufferedFileSink buffered(std::make_unique<ScriptedTarget>(&file_d), 64);
      ASSERT_TRUE(write_record_to(buffered, doc, settings).ok());
      ASSERT_TRUE(buffered.flush().ok());
    }
    EXPECT_EQ(file_d, want);
  }
}

// Content that repeats itself at many distances, near and far: 4 KiB pieces drawn from a
// small set, so that the encoder finds matches in every earlier run it still holds.
std::vector<std::byte> repeating(std::size_t n, std::uint32_t seed) {
  // The 64 pieces are the same for each seed, so runs differ in order yet still match one another.
  const std::vector<std::byte> pieces = filler(64 * 4096);
  std::vector<std::byte> out;
  out.reserve(n);
  std::uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1664525u + 1013904223u;
    // The top six bits pick a piece from 0 to 63, so the copy stays within the 64 x 4096 bytes. A
    // run of 9000 takes 4096, 4096 and then 808.
    const std::size_t at = (x >> 26) * 4096;
    const std::size_t take = std::min<std::size_t>(4096, n - out.size());
    out.insert(out.end(), pieces.begin() + static_cast<std::ptrdiff_t>(at),
               pieces.begin() + static_cast<std::ptrdiff_t>(at + take));
  }
  return out;
}

// Feeds frames in runs of very different length, among them 131072 bytes, the largest zstd block,
// and one byte more. A run becomes unreadable after its write, so an encoder that looked back into
// it would crash the test.
TEST(ByteSinks, AFrameHoldsItsRunsHoweverTheyAreSplitAndNeverReadsThemAfter) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // Run sizes: small ones that fill and wrap the staging area, and large ones compressed
  // where they lie, alone, between small ones and back to back.
  const std::vector<std::vector<std::size_t>> splits = {
      {7, 300, 9000, 70000, 131072, 131073, 2 * kMiB, 3 * kMiB},
      {5 * kMiB},
      {12, 9 * kMiB + 5, 3, 40000},
      {6 * kMiB, 6 * kMiB, 1},
      {100, 4 * kMiB + 300 * 1024 + 17, 4 * kMiB + 300 * 1024 + 17, 2 * kMiB + 9},
  };
  std::uint32_t seed = 1;
  for (const auto& split : splits) {
    SCOPED_TRACE(split.size());
    std::vector<std::byte> want;
    CompressedMemorySink sink;
    std::vector<std::span<std::byte>> runs;
    for (std::size_t n : split) {
      const std::vector<std::byte> content = repeating(n, seed++);
      want.insert(want.end(), content.begin(), content.end());
      // Each run in pages of its own, closed to reads once it is written: the caller may
      // reuse its memory at once, so nothing later may be read from it.
      void* pages = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(pages, MAP_FAILED);
      const std::span run(static_cast<std::byte*>(pages), n);
      std::copy(content.begin(), content.end(), run.begin());
      ASSERT_TRUE(sink.write_all(run).ok());
      ASSERT_EQ(::mprotect(pages, n, PROT_NONE), 0);
      // Kept mapped until the frame is done: if it were freed now, the next run might get the same
      // addresses and a late read would go unnoticed.
      runs.push_back(run);
    }
    ASSERT_TRUE(sink.finish().ok());
    const auto& frame = sink.bytes();
    // zstd measures the first frame alone, so a match with the full size means that nothing
    // follows it.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
    // ZSTD_getFrameHeader belongs to zstd's static-only interface, hence the macro before the
    // include. It returns 0 once the header is read completely.
    ZSTD_frameHeader header{};
    ASSERT_EQ(ZSTD_getFrameHeader(&header, frame.data(), frame.size()), 0u);
    EXPECT_EQ(header.checksumFlag, 1u);
    EXPECT_EQ(header.frameContentSize, ZSTD_CONTENTSIZE_UNKNOWN);
    // The pieces hold 256 KiB of noise that must be stored at least once. For the 5 MiB case the
    // bound is 640 KiB, which leaves room for that but requires finding the repeats.
    EXPECT_LT(frame.size(), want.size() / 8);
    EXPECT_TRUE(testing::zstd_decompress(frame) == want);
    for (const auto run : runs) ::munmap(run.data(), run.size());
  }
}

TEST(ByteSinks, RealFilesRoundTrip) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvel_sink_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Document doc{testing::make_sample_model()};
  MemorySink memory;
  ASSERT_TRUE(write_record_to(memory, doc).ok());
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> c((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> out(c.size());
    std::memcpy(out.data(), c.data(), c.size());
    return out;
  };
  {
    // The block ends before the file is read back, so the sink and the target it owns are gone by
    // then.
    auto target = FdWriteTarget::create((dir / "a.bin").string());
    ASSERT_TRUE(target.ok());
    CompressedFileSink sink(std::move(*target));
    ASSERT_TRUE(write_record_to(sink, doc).ok());
    ASSERT_TRUE(sink.finish().ok());
  }
  {
    auto target = FdWriteTarget::create((dir / "d.bin").string());
    ASSERT_TRUE(target.ok());
    BufferedFileSink sink(std::move(*target));
    ASSERT_TRUE(write_record_to(sink, doc).ok());
  }  // dropping flushes
  EXPECT_EQ(testing::zstd_decompress(read(dir / "a.bin")), memory.bytes());
  EXPECT_EQ(read(dir / "d.bin"), memory.bytes());
  EXPECT_FALSE(FdWriteTarget::create((dir / "missing" / "x").string()).ok());
  std::filesystem::remove_all(dir);
}

// After an interrupt the same bytes must be offered again, after a short write just the rest. A
// mistake repeats or loses bytes, and the file then differs from the reference, which took the
// input in one piece.
TEST(ByteSinks, InterruptedAndShortWritesNeverRepeatBytes) {
  const auto input = filler(300 * 1024);  // incompressible: many output buffers
  MemorySink want_sink;
  CompressedMemorySink reference;
  ASSERT_TRUE(reference.write_all(input).ok());
  ASSERT_TRUE(reference.finish().ok());

  std::vector<std::byte> file;
  auto target = std::make_unique<ScriptedTarget>(
      &file, std::deque<Step>{Step::Interrupt, Step::Short, Step::Take, Step::Interrupt, Step::Short}, true);
  CompressedFileSink sink(std::move(target));
  // Small and large runs alike.
  ASSERT_TRUE(sink.write_all(std::span(input).first(7)).ok());
  ASSERT_TRUE(sink.write_all(std::span(input).subspan(7)).ok());
  ASSERT_TRUE(sink.finish().ok());
  EXPECT_EQ(file, reference.bytes());
  EXPECT_EQ(testing::zstd_decompress(file), input);

  std::vector<std::byte> buffered_out;
  {
    BufferedFileSink buffered(std::make_unique<ScriptedTarget>(
        &buffered_out, std::deque<Step>{Step::Interrupt, Step::Short, Step::Take}, true));
    for (std::size_t at = 0; at < input.size();) {
      // Run lengths go 1, 2, 4 and so on to 8192, then vary up to 9000; the second limit ends the
      // last run with the input.
      const std::size_t n = std::min<std::size_t>(at % 9000 + 1, input.size() - at);
      ASSERT_TRUE(buffered.write_all(std::span(input).subspan(at, n)).ok());
      at += n;
    }
    ASSERT_TRUE(buffered.flush().ok());
  }
  EXPECT_EQ(buffered_out, input);
}

TEST(ByteSinks, FailuresOfTheDestination) {
  const auto input = filler(1024 * 1024);
  {
    std::vector<std::byte> out;
    // A write that takes zero bytes has to count as an error, since retrying could go on for ever.
    // A MiB of noise is more than the sink holds back, so write_all itself reports it.
    CompressedFileSink sink(std::make_unique<ScriptedTarget>(&out, std::deque<Step>{Step::Zero}));
    IoResult r = sink.write_all(input);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, IoErrorKind::WriteZero);
    EXPECT_EQ(r.error().message, "writer will not accept any more data");
  }
  {
    std::vector<std::byte> out;
    CompressedFileSink sink(std::make_unique<ScriptedTarget>(&out, std::deque<Step>{Step::Fail}));
    ASSERT_TRUE(sink.write_all(std::span(input).first(10)).ok());  // nothing goes out yet
    // The ten bytes are still held back, so the failure first appears here; a caller that ignores
    // this result would miss it.
    IoResult r = sink.finish();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().os_error, 28);
  }
  {
    CompressedMemorySink sink;
    ASSERT_TRUE(sink.write_all({}).ok());
    ASSERT_TRUE(sink.finish().ok());
    // An empty stream is still one complete frame.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(sink.bytes().data(), sink.bytes().size()), sink.bytes().size());
    EXPECT_TRUE(testing::zstd_decompress(sink.bytes()).empty());
    IoResult r = sink.write_all(as_span("x"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "encoder is finished");
  }
  // Failing file sinks reach the record writer as marker or data failures.
  {
    std::vector<std::byte> out;
    BufferedFileSink sink(std::make_unique<ScriptedTarget>(&out, std::deque<Step>{Step::Fail}), 4);
    RecordEncoder encoder(sink);
    // The header and the text's marker take 2 of the 4 bytes. The 5 bytes of text do not fit and
    // the flush they cause fails, so the error is a DataWrite and not one about the marker.
    ASSERT_TRUE(encoder.write_map_header(1).ok());
    auto r = encoder.write_str("model");  // 1 + 5 bytes: the text overflows the buffer
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, RecordWriteErrorKind::DataWrite);
    EXPECT_EQ(r.error().io.os_error, 28);
  }
}

// Follows the fill level of an 8-byte buffer: 3 + 5 = 8 stays in memory without a call to the
// target, one more byte sends those 8 out first, and 10 bytes exceed the buffer and bypass it.
TEST(ByteSinks, BufferedFileBuffersUntilFull) {
  std::vector<std::byte> out;
  auto owned = std::make_unique<ScriptedTarget>(&out);
  // The sink takes ownership below, so this pointer is valid while the sink lives.
  ScriptedTarget* target = owned.get();
  BufferedFileSink sink(std::move(owned), 8);
  ASSERT_TRUE(sink.write_all(as_span("abc")).ok());
  ASSERT_TRUE(sink.write_all({}).ok());
  ASSERT_TRUE(sink.write_all(as_span("defgh")).ok());  // exactly the free space
  EXPECT_EQ(sink.buffered(), 8u);
  EXPECT_EQ(target->calls(), 0);
  ASSERT_TRUE(sink.write_all(as_span("i")).ok());  // flushes first
  EXPECT_EQ(out.size(), 8u);
  EXPECT_EQ(sink.buffered(), 1u);
  ASSERT_TRUE(sink.write_all(as_span("0123456789")).ok());  // large: flush, then straight through
  EXPECT_EQ(sink.buffered(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), "abcdefghi0123456789");

  // A failed flush keeps the unwritten bytes for the next one.
  std::vector<std::byte> out2;
  // The short write takes "ab" and the next attempt fails, leaving 2 bytes. The script is then
  // used up, so the second flush sends "cd"; starting over would give "ababcd".
  BufferedFileSink retry(std::make_unique<ScriptedTarget>(&out2, std::deque<Step>{Step::Short, Step::Fail}), 8);
  ASSERT_TRUE(retry.write_all(as_span("abcd")).ok());
  EXPECT_FALSE(retry.flush().ok());
  EXPECT_EQ(retry.buffered(), 2u);
  ASSERT_TRUE(retry.flush().ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out2.data()), out2.size()), "abcd");
}

}  // namespace
}  // namespace orvel::model
