/*
 * Checks how regular files are read under a byte cap, how special and missing paths are refused,
 * and how far past the size at open a read may go. Each test builds its files in its own TestDir,
 * and the error cases run through both read_regular_file and PersistentFile so that their messages
 * stay the same.
 */
#include "filesys/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "filesys/persistent_file.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

TEST(RegularFile, ReadsWholeFilesUpToTheCap) {
  TestDir dir;
  const std::string text(5000, 'x');
  const auto path = dir.write("a.bin", text);
  auto whole = read_regular_file(path, 5000);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(std::string(whole->begin(), whole->end()), text);
  auto over = read_regular_file(path, 4999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, IoError::Kind::InvalidInput);
  EXPECT_EQ(over.error().message, "larger than 4999 bytes");
  // An empty file fits even a cap of 0, because only more bytes than the cap are refused.
  auto empty = read_regular_file(dir.write("empty", ""), 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(RegularFile, SpecialFilesGiveClearErrorsWithoutWaiting) {
  TestDir dir;
  const auto fifo = dir / "pipe";
  // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here, so
  // such an open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::filesystem::path path;
    IoError::Kind kind;
    std::string message;
  } cases[] = {
      {fifo, IoError::Kind::InvalidInput, "not a regular file"},
      {dir.path(), IoError::Kind::InvalidInput, "not a regular file"},
      {"/dev/zero", IoError::Kind::InvalidInput, "not a regular file"},
      // A regular file of size 0 by fstat that never ends.
      {"/proc/self/pagemap", IoError::Kind::InvalidInput, "grew while being read"},
      {dir / "missing", IoError::Kind::Os, "No such file or directory"},
  };
  for (const auto& c : cases) {
    // The huge cap can't be what stops the read, so pagemap has to fail by outgrowing its size of
    // 0.
    auto r = read_regular_file(c.path, UINT64_MAX);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    EXPECT_EQ(r.error().message, c.message) << c.path;
    EXPECT_TRUE(PersistentFile::file_system(c.path).read().empty()) << c.path;
    auto bounded = PersistentFile::file_system(c.path).read_at_most(512u << 20);
    ASSERT_FALSE(bounded) << c.path;
    EXPECT_EQ(bounded.error().message, c.message) << c.path;
  }
}

TEST(RegularFile, ReadLimitIsTheCapOrTheGrowthMarginPastTheSize) {
  TestDir dir;
  auto file = RegularFile::open(dir.write("f", std::string(10, 'x')));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size_at_open(), 10u);
  EXPECT_EQ(file->read_limit(UINT64_MAX), 10 + kFileGrowthMargin);
  EXPECT_EQ(file->read_limit(7), 7u);
}

}  // namespace
}  // namespace orvel
