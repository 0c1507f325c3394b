/*
 * Exercises the preparation of the export staging folder and the packing of its files, using real
 * files under a temporary root. Each test gets its own root, and XDG_CACHE_HOME points inside it,
 * so the default staging folder lands there as well. The packing tests fill a folder, hand over a
 * pending PersistentFile and check that it changes only when there is something new to offer. A
 * failed or empty run must leave the earlier value in place. The finished archive is read back
 * with ZipTestReader and compared with the source bytes.
 */
#include "application/export_packaging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "application/zip_writer.h"
#include "filesys/locations.h"
#include "test_product.h"
#include "zip_test_reader.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::ZipTestReader;

// A private temporary folder that is also the user cache of the test.
class ExportPackaging : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensure_product();
    // mkdtemp writes the final name over the six X characters, so the pattern has to be a writable
    // string, and root_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "orvel-export-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_cache_ = old;
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, so the variable is removed again if
    // it did not exist before.
    if (old_cache_) {
      ::setenv("XDG_CACHE_HOME", old_cache_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown.
    fs::remove_all(root_, ec);
  }

  static void write(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete for the next step.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // lstat describes a link itself, not its target. The mask keeps the set-id and sticky bits too,
  // so a comparison with 0700 also fails if one of those is set.
  static unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Prepares the default staging folder. The result wraps a shared pointer to a path, hence the
  // double dereference. On failure the test is marked failed and an empty path comes back, so the
  // error is never dereferenced.
  fs::path staging() {
    auto dir = prepare_export_staging_directory(std::nullopt);
    EXPECT_TRUE(dir) << (dir ? "" : dir.error().message);
    return dir ? **dir : fs::path();
  }

  fs::path root_;
  // Empty when XDG_CACHE_HOME was not set before the test.
  std::optional<std::string> old_cache_;
};

TEST_F(ExportPackaging, StagingFolderIsPrivateAndEmptiedOnEveryExport) {
  const fs::path dir = staging();
  EXPECT_EQ(dir, root_ / "cache" / application_id() / "orvel_export");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir.parent_path()), 0700u);

  write(dir / "old.png", "stale");
  fs::create_directory(dir / "sub");
  // A file inside a subfolder shows that the emptying is recursive and not limited to the top
  // level.
  write(dir / "sub" / "deep.png", "stale");
  EXPECT_EQ(staging(), dir);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ExportPackaging, StagingNeverFollowsALink) {
  const fs::path app = root_ / "cache" / application_id();
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  write(elsewhere / "keep.png", "not ours to wipe");

  // The staging folder replaced by a link: the link goes, what it points at stays.
  fs::create_directories(app);
  fs::create_directory_symlink(elsewhere, app / "orvel_export");
  const fs::path dir = staging();
  EXPECT_FALSE(fs::is_symlink(dir));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.png"));

  // The private parent replaced by a link: refused.
  fs::remove_all(app);
  // Here the link stands one level higher, at the application's cache folder. Following it would
  // create or empty orvel_export inside the foreign folder.
  fs::create_directory_symlink(elsewhere, app);
  EXPECT_FALSE(prepare_export_staging_directory(std::nullopt));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.png"));
}

TEST_F(ExportPackaging, AChosenFolderIsKeptAndAnythingElseIsAnError) {
  const fs::path folder = root_ / "chosen";
  fs::create_directory(folder);
  fs::create_directory_symlink(folder, root_ / "link");
  write(root_ / "file.png", "x");

  const SharedPath chosen = std::make_shared<const fs::path>(folder);
  auto same = prepare_export_staging_directory(chosen);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, chosen);  // the very same shared path
  // A link to a folder is accepted when it is the chosen path, unlike a link in the default
  // location.
  EXPECT_TRUE(prepare_export_staging_directory(std::make_shared<const fs::path>(root_ / "link")));

  // A regular file and a missing path must each report their own system error code, not one
  // general failure.
  const struct {
    const char* name;
    int os_code;
  } refused[] = {{"file.png", ENOTDIR}, {"missing", ENOENT}};
  for (const auto& c : refused) {
    auto r = prepare_export_staging_directory(std::make_shared<const fs::path>(root_ / c.name));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().os_code, c.os_code) << c.name;
  }
  EXPECT_FALSE(fs::exists(root_ / "cache" / application_id() / "orvel_export"));  // no silent fallback
}

TEST_F(ExportPackaging, NoneOrOneFileIsOfferedWithoutAnArchive) {
  const fs::path dir = staging();
  // A recognisable earlier offer, so that "left alone" can be told from "cleared".
  std::optional<PersistentFile> pending = PersistentFile::file_system("/earlier/share.png");

  fs::create_directory(dir / "subfolder");  // folders are not exported files
  ASSERT_TRUE(package_export_directory(pending, dir));
  EXPECT_EQ(pending, PersistentFile::file_system("/earlier/share.png"));

  // With exactly one file the offer is that file itself, and no export.zip is written.
  write(dir / "albedo.png", "pixels");
  ASSERT_TRUE(package_export_directory(pending, dir));
  EXPECT_EQ(pending, PersistentFile::file_system(dir / "albedo.png"));
  EXPECT_FALSE(fs::exists(dir / "export.zip"));
}

TEST_F(ExportPackaging, ThreeFilesArePackedIntoAnArchiveAnIndependentReaderAccepts) {
  const fs::path dir = staging();
  std::string noise;
  std::uint32_t x = 12345;
  // A linear congruential generator with a fixed seed gives the same bytes on every run. The
  // unsigned product wraps modulo 2^32, and the top byte is used because the low bits repeat after
  // short periods.
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  const std::map<std::string, std::string> files = {
      {"albedo.png", std::string(100000, 'a') + "end"},
      {"noise.bin", noise},  // more than one copy buffer, barely compressible
      {"粗さ.png", ""},       // empty, with a non-ASCII name
  };
  for (const auto& [name, bytes] : files) write(dir / name, bytes);

  std::optional<PersistentFile> pending = PersistentFile::file_system("/earlier/share.png");
  auto packed = package_export_directory(pending, dir);
  ASSERT_TRUE(packed) << packed.error().message;
  EXPECT_EQ(pending, PersistentFile::file_system(dir / "export.zip"));
  // The temporary name is gone; the sources stay.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"albedo.png", "export.zip", "noise.bin", "粗さ.png"}));

  ZipTestReader reader(dir / "export.zip");
  auto entries = reader.entries();
  ASSERT_TRUE(entries) << reader.error;
  EXPECT_EQ(reader.zip64_end_version, 0);
  // The count is checked before the map is filled, since the map would merge two entries of the
  // same name.
  ASSERT_EQ(entries->size(), 3u);
  std::map<std::string, std::string> seen;  // listing order is the system's: compare as a set
  for (const auto& e : *entries) {
    SCOPED_TRACE(e.name);
    // The expected flags depend on the name: "albedo.png" is all ASCII and must have 0, while
    // "粗さ.png" has bytes with the high bit set and must have 0x0800.
    const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return (c & 0x80) == 0; });
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.local_method, 8);
    // The sources were written moments ago, yet the expected date and time are constants, so the
    // archive does not depend on the files' own times.
    EXPECT_EQ(e.date, 0x0021);
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.local_date, 0x0021);
    EXPECT_EQ(e.local_time, 0);
    EXPECT_EQ(e.external, 0100644u << 16);
    EXPECT_EQ(e.made_by >> 8, 3);
    EXPECT_EQ(e.version_needed, 20);
    EXPECT_EQ(e.local_version, 20);
    EXPECT_EQ(e.flags, ascii ? 0 : 0x0800);
    EXPECT_EQ(e.local_flags, e.flags);
    EXPECT_TRUE(e.central_extra.empty());
    EXPECT_EQ(e.local_extra_length, 0);
    EXPECT_EQ(e.comment_length, 0);
    EXPECT_EQ(e.local_name, e.name);
    EXPECT_EQ(e.local_crc, e.crc);
    EXPECT_EQ(e.local_compressed_size, e.compressed_size);
    EXPECT_EQ(e.local_size, e.size);
    ASSERT_TRUE(e.data.has_value());
    seen[e.name] = *e.data;
  }
  EXPECT_EQ(seen, files);
}

TEST_F(ExportPackaging, AFileVanishingBeforePackingFailsAndOffersNothing) {
  const fs::path dir = staging();
  write(dir / "a.png", "a");
  write(dir / "b.png", "b");
  // The list is made before b.png is removed, which replays a file disappearing between listing
  // and packing.
  const std::vector<fs::path> listed = {dir / "a.png", dir / "b.png"};
  fs::remove(dir / "b.png");

  std::optional<PersistentFile> pending = PersistentFile::file_system("/earlier/share.png");
  auto packed = package_listed_files(pending, dir, listed);
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().os_code, ENOENT);
  EXPECT_TRUE(packed.error().message.starts_with((dir / "b.png").string() + ": ")) << packed.error().message;
  EXPECT_EQ(pending, PersistentFile::file_system("/earlier/share.png"));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.png"});  // no archive, whole or partial
}

// The bytes 0xFF and 0xFE are not valid UTF-8, so these are two distinct files on disk. Once each
// bad byte is replaced by U+FFFD (EF BF BD), both become the same archive name, and packing must
// fail instead of storing two equal entries.
TEST_F(ExportPackaging, NamesMadeEqualByTheReplacementCharacterAreDuplicates) {
  const fs::path dir = staging();
  write(dir / "a\xff.png", "1");
  write(dir / "a\xfe.png", "2");

  std::optional<PersistentFile> pending;
  auto packed = package_export_directory(pending, dir);
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().message, "Duplicate filename: a\xEF\xBF\xBD.png");
  EXPECT_FALSE(pending);
  EXPECT_FALSE(fs::exists(dir / "export.zip"));
}

TEST_F(ExportPackaging, AnUnlistableFolderIsAnError) {
  std::optional<PersistentFile> pending;
  EXPECT_FALSE(package_export_directory(pending, root_ / "missing"));
  EXPECT_FALSE(pending);
}

}  // namespace
}  // namespace orvel
