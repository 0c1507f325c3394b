/*
 * Checks the ZIP writer at two levels. The first two tests build headers and end records in memory
 * and decode single fields at their format offsets, around the limits where ZIP64 begins. The
 * other two run ZipWriter on temporary files: one reads the archive back through ZipTestReader,
 * the other checks when a writer refuses further calls.
 */
#include "application/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zip_test_reader.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Unlike the reader's function of the same name, this one uses at(), so a header that is too short
// throws and fails the test instead of reading as zeros.
std::uint64_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

TEST(ZipWriter, AnEntryNeedsZip64OnlyWhenItsOffsetDoesNotFit32Bits) {
  const struct {
    std::uint64_t offset;
    // 0xFFFFFFFE is the largest offset the plain field can hold. 0xFFFFFFFF would fit in 32 bits
    // too, but it is the marker for "see the ZIP64 field", so it already needs ZIP64.
    bool zip64;
  } cases[] = {{0, false}, {0xFFFFFFFEull, false}, {0xFFFFFFFFull, true}, {1ull << 32, true}, {(5ull << 32) + 7, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // The name is 5 bytes long, which is the 5 added to sizes and offsets below.
    const ZipEntry entry{"a.png", 0x12345678, 10, 20, c.offset};
    const auto local = zip_local_header(entry);
    const auto central = zip_central_header(entry);
    // Versions are written as ten times the number: 4.5 brought ZIP64, 2.0 covers deflate.
    const std::uint16_t version = c.zip64 ? 45 : 20;
    EXPECT_EQ(le(local, 4, 2), version);
    EXPECT_EQ(le(local, 28, 2), 0u);  // the local header never carries extra fields
    EXPECT_EQ(local.size(), 30u + 5);
    // The high byte 3 names Unix as the host system; with ZIP64 the whole field is 0x032D.
    EXPECT_EQ(le(central, 4, 2), 0x0300u | version);
    EXPECT_EQ(le(central, 6, 2), version);
    if (c.zip64) {
      EXPECT_EQ(le(central, 42, 4), 0xFFFFFFFFu);
      // 2 bytes of id, 2 of length and 8 of offset. An ASSERT, because the reads below depend on
      // this field being there.
      ASSERT_EQ(le(central, 30, 2), 12u);
      EXPECT_EQ(le(central, 46 + 5, 2), 1u);  // ZIP64 extended information
      EXPECT_EQ(le(central, 46 + 7, 2), 8u);
      EXPECT_EQ(le(central, 46 + 9, 8), c.offset);
    } else {
      EXPECT_EQ(le(central, 42, 4), c.offset);
      EXPECT_EQ(le(central, 30, 2), 0u);
      EXPECT_EQ(central.size(), 46u + 5);
    }
  }
}

TEST(ZipWriter, EndRecordsTurnZip64WhenAnyCountOrPositionOverflows) {
  const struct {
    std::uint64_t count, offset, size;
    bool zip64;
  } cases[] = {
      {3, 1000, 200, false},
      {0xFFFE, 0xFFFFFFFEull, 0xFFFFFFFEull, false},
      {0xFFFF, 1000, 200, true},
      {3, 1ull << 32, 200, true},
      {3, 1000, 0xFFFFFFFFull, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const auto end = zip_end_records(c.count, c.offset, c.size);
    // 98 is the ZIP64 end record (56), its locator (20) and the classic record (22).
    ASSERT_EQ(end.size(), c.zip64 ? 98u : 22u);
    // The classic record comes last in both forms: at 76 with ZIP64, at 0 without.
    const std::size_t classic = end.size() - 22;
    EXPECT_EQ(le(end, classic, 4), 0x06054b50u);
    if (!c.zip64) {
      EXPECT_EQ(le(end, classic + 10, 2), c.count);
      EXPECT_EQ(le(end, classic + 12, 4), c.size);
      EXPECT_EQ(le(end, classic + 16, 4), c.offset);
      continue;
    }
    EXPECT_EQ(le(end, 0, 4), 0x06064b50u);
    EXPECT_EQ(le(end, 32, 8), c.count);
    EXPECT_EQ(le(end, 40, 8), c.size);
    EXPECT_EQ(le(end, 48, 8), c.offset);
    EXPECT_EQ(le(end, 56, 4), 0x07064b50u);
    // The locator begins at 56 and its position field 8 bytes later. The ZIP64 record follows the
    // directory, so offset 1000 and size 200 give 1200.
    EXPECT_EQ(le(end, 64, 8), c.offset + c.size);  // where the ZIP64 end record starts
  }
}

// A real archive whose entries lie beyond 4 GiB: written after a sparse hole, so no
// gigabytes are stored, and read back by the independent reader.
TEST(ZipWriter, EntriesBeyondFourGibibytesAreReadableThroughZip64Fields) {
  std::string pattern = (fs::temp_directory_path() / "orvel-zip64-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  ASSERT_GE(fd, 0);
  const fs::path path = pattern;
  // Starting 100 bytes past 4 GiB puts even the first entry out of reach of a 32-bit offset.
  const std::uint64_t start = (4ull << 30) + 100;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(start)), 0);

  const fs::path source = path.string() + ".src";
  {
    const int s = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(s, 0);
    ASSERT_EQ(::write(s, "hello hello hello", 17), 17);
    ::close(s);
  }
  {
    ZipWriter writer(fd, start);
    for (const char* name : {"one.png", "two.png"}) {
      // Opened anew for each entry, so that each read begins at the start of the source.
      const int s = ::open(source.c_str(), O_RDONLY);
      ASSERT_TRUE(writer.add(name, s));
      ::close(s);
    }
    ASSERT_TRUE(writer.finish());
  }
  ::close(fd);

  testing::ZipTestReader reader(path);
  auto entries = reader.entries();
  ASSERT_TRUE(entries) << reader.error;
  EXPECT_EQ(reader.zip64_end_version, 45);
  ASSERT_EQ(entries->size(), 2u);
  for (const auto& e : *entries) {
    EXPECT_GE(e.offset, start);
    EXPECT_EQ(e.version_needed, 45);
    EXPECT_EQ(e.local_version, 45);
    // Present only if the reader inflated the entry to its exact size and the CRC matched.
    ASSERT_TRUE(e.data);
    EXPECT_EQ(*e.data, "hello hello hello");
  }
  fs::remove(path);
  fs::remove(source);
}

TEST(ZipWriter, AFailedAddOrAFinishEndsTheArchive) {
  std::string pattern = (fs::temp_directory_path() / "orvel-zip-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  ASSERT_GE(fd, 0);
  // Reads as empty however often it is used, so one descriptor serves all the adds.
  const int empty = ::open("/dev/null", O_RDONLY);
  ZipWriter writer(fd);
  ASSERT_TRUE(writer.add("a", empty));
  auto again = writer.add("a", empty);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Duplicate filename: a");
  // "b" is a new name, so this refusal comes from the earlier failed add and not from the name
  // itself.
  EXPECT_FALSE(writer.add("b", empty));
  EXPECT_FALSE(writer.finish());

  // Reuses the descriptor of the first writer; the file's content is not read back here, only the
  // results of the calls matter.
  ZipWriter finished(fd);
  ASSERT_TRUE(finished.add("a", empty));
  ASSERT_TRUE(finished.finish());
  EXPECT_FALSE(finished.finish());
  EXPECT_FALSE(finished.add("b", empty));
  ::close(empty);
  ::close(fd);
  fs::remove(pattern);
}

}  // namespace
}  // namespace orvel
