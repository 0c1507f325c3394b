/*
 * Checks reading, saving and replacing against real files in a TestDir. Most of the tests go
 * through PersistentFile; one drives FileReplacement by hand to look at the state between begin
 * and commit. Failed saves are judged by what they leave behind: the old content, and no extra
 * entry in the folder.
 */
#include "filesys/persistent_file.h"

#include "filesys/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PersistentFile, ReadTellsNothingButExistsDoes) {
  TestDir dir;
  auto missing = PersistentFile::file_system(dir / "missing.bin");
  auto empty = PersistentFile::file_system(dir.write("empty.bin", ""));
  auto full = PersistentFile::file_system(dir.write("full.bin", "abc"));
  EXPECT_TRUE(missing.read().empty());
  EXPECT_FALSE(missing.exists());
  EXPECT_TRUE(empty.read().empty());
  EXPECT_TRUE(empty.exists());
  EXPECT_EQ(full.read(), bytes_of("abc"));
  // Files whose reported size is 0 but that have content are read to their end.
  EXPECT_GT(PersistentFile::file_system("/proc/self/status").read().size(), 100u);
  EXPECT_TRUE(PersistentFile::file_system(dir.path()).exists());
  // A folder exists but is not a regular file, so the read fails inside and gives no bytes.
  EXPECT_TRUE(PersistentFile::file_system(dir.path()).read().empty());

  auto embedded = PersistentFile::embedded("demo/mesh.glb");
  EXPECT_TRUE(embedded.exists());
  EXPECT_TRUE(embedded.read().empty());
  EXPECT_EQ(embedded.file_stem(), "mesh");
}

// The file is opened with O_NONBLOCK, so a FIFO without a writer does not hold up the open, and
// the S_ISREG check then refuses both kinds.
TEST(PersistentFile, ReadRefusesFifosAndDevices) {
  TestDir dir;
  auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Would block forever (FIFO) or never end (/dev/zero) if opened as a plain file.
  EXPECT_TRUE(PersistentFile::file_system(fifo).read().empty());
  EXPECT_TRUE(PersistentFile::file_system("/dev/zero").read().empty());
}

TEST(PersistentFile, WriteReplacesWholeFileAndLeavesNoTemporary) {
  TestDir dir;
  // The old content is longer than the new, so writing over it in place without truncating would
  // leave its tail behind.
  auto file = PersistentFile::file_system(dir.write("out.txt", "a much longer old content"));
  ASSERT_TRUE(file.write(bytes_of("new")).ok());
  EXPECT_EQ(file.read(), bytes_of("new"));
  // Only out.txt may remain; a leftover temporary file would make this 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PersistentFile, WriteThroughASymbolicLink) {
  TestDir dir;
  auto real = dir.write("real.txt", "old");
  std::filesystem::create_symlink(real, dir / "link.txt");
  ASSERT_TRUE(PersistentFile::file_system(dir / "link.txt").write(bytes_of("new")).ok());
  // Replacing link.txt itself would turn it into a plain file and leave real.txt old, so both ends
  // are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
  EXPECT_EQ(PersistentFile::file_system(real).read(), bytes_of("new"));
}

TEST(PersistentFile, WriteFailuresKeepTheOldState) {
  TestDir dir;
  auto missing_folder = PersistentFile::file_system(dir / "nope" / "x.txt");
  auto r = missing_folder.write(bytes_of("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IoError::Kind::Os);
  EXPECT_EQ(r.error().os_code, ENOENT);
  // A failed save must not have created the missing folder on its way.
  EXPECT_FALSE(std::filesystem::exists(dir / "nope"));

  // Renaming a file over a folder fails; the folder and its content stay.
  dir.write("target/keep.txt", "keep");
  auto onto_folder = PersistentFile::file_system(dir / "target");
  EXPECT_FALSE(onto_folder.write(bytes_of("x")).ok());
  EXPECT_EQ(PersistentFile::file_system(dir / "target" / "keep.txt").read(), bytes_of("keep"));
  // Counts the top level only, where target is the one entry: the failed save left no temporary
  // file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  auto embedded = PersistentFile::embedded("x");
  auto e = embedded.write(bytes_of("x"));
  ASSERT_FALSE(e.ok());
  // No system call is involved in this refusal, so the kind is Other and not Os.
  EXPECT_EQ(e.error().kind, IoError::Kind::Other);
  EXPECT_EQ(e.error().message, "Cannot write to non-filesystem PersistentFile");
}

TEST(PersistentFile, CopiesShareThePath) {
  auto a = PersistentFile::file_system("/x/y.png");
  auto b = a;
  EXPECT_EQ(a.shared_path().get(), b.shared_path().get());
  // The two owners are a and b. If shared_path() returned a copy, that temporary would be a third
  // and the count 3.
  EXPECT_EQ(a.shared_path().use_count(), 2);
  EXPECT_EQ(b.file_name(), "y.png");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(FileReplacement, NothingChangesUntilCommitAndAnAbandonedOneLeavesNoTrace) {
  testing::TestDir dir;
  auto target = dir.write("doc.bin", "old");
  // The new content arrives in another file, so the mode is set here to check after the commit
  // that it was carried over.
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  {
    auto r = FileReplacement::begin(target);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->write_all(bytes_of("half")).ok());
    // The temporary file must share the target's folder, and so normally its file system, because
    // a rename cannot cross from one to another.
    EXPECT_EQ(r->temporary_path().parent_path(), dir.path());
    EXPECT_EQ(PersistentFile::file_system(target).read(), bytes_of("old"));
  }
  // Leaving the block destroyed r without a commit, which must have removed its temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  auto r = FileReplacement::begin(target);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->write_all(bytes_of("new")).ok());
  ASSERT_TRUE(r->commit().ok());
  // A replacement can be committed only once; the second call fails and leaves the new content in
  // place.
  EXPECT_FALSE(r->commit().ok());
  EXPECT_EQ(PersistentFile::file_system(target).read(), bytes_of("new"));
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileReplacement, AFileThatMayNotBeWrittenIsNotReplaced) {
  testing::TestDir dir;
  // Replacing a file by rename needs write permission on the folder, not on the file. The child
  // may run as another user, so the folder is opened to all and the refusal has to come from the
  // file's own 0444.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  auto target = dir.write("doc.bin", "old");
  std::filesystem::permissions(target, std::filesystem::perms(0444));
  // The superuser may write anything: the attempt runs in a child that gives that up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once setuid has given up the superuser, setgid would no longer be
    // allowed. Exit code 100 means that privileges could not be dropped, 0 that the save went
    // through and 1 that it was refused. _exit ends the child without returning into the test
    // runner or flushing output buffers copied from the parent.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(PersistentFile::file_system(target).write(bytes_of("new")).ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Still the superuser, the child could have written the file whatever its mode, so the test
  // would prove nothing.
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(PersistentFile::file_system(target).read(), bytes_of("old"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace orvel
