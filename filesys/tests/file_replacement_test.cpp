#include "filesys/file_replacement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "filesys/persistent_file.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(FileReplacement, ASymbolicLinkIsFollowedToItsFileOrRefused) {
  TestDir dir;
  const auto real = dir.write("real.orv", "old");
  std::filesystem::create_symlink("real.orv", dir / "b.orv");
  std::filesystem::create_symlink("b.orv", dir / "a.orv");
  ASSERT_TRUE(PersistentFile::file_system(dir / "a.orv").write(bytes_of("new")).ok());
  EXPECT_EQ(PersistentFile::file_system(real).read(), bytes_of("new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.orv") && std::filesystem::is_symlink(dir / "b.orv"));

  // A link that leads nowhere is not silently turned into a file.
  std::filesystem::create_symlink("missing.orv", dir / "dangling.orv");
  std::filesystem::create_symlink("loop2.orv", dir / "loop1.orv");
  std::filesystem::create_symlink("loop1.orv", dir / "loop2.orv");
  const auto before = names_in(dir.path());
  struct Case {
    std::string name;
    int code;
  };
  for (const Case& c : {Case{"dangling.orv", ENOENT}, Case{"loop1.orv", ELOOP}}) {
    SCOPED_TRACE(c.name);
    auto r = PersistentFile::file_system(dir / c.name).write(bytes_of("new"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().os_code, c.code);
    EXPECT_NE(r.error().message.find("the symbolic link " + (dir / c.name).string() + " leads to no file: "),
              std::string::npos)
        << r.error().message;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / c.name));
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

TEST(FileReplacement, LeftoversOfTheSameFileAndNothingElseAreRemovedBeforeTheNextReplacement) {
  TestDir dir;
  const auto target = dir.write("scene.orv", "old");
  // Left by killed saves of this file.
  dir.write("scene.orv.saving-AAAAAAAAAAAA", "partial");
  dir.write("scene.orv.saving-0123456789ab", "");
  // Everything else stays.
  std::set<std::string> kept = {
      "scene.orv",
      "scene.orv.saving-short",
      "scene.orv.saving-AAAAAAAAAAAA.bak",
      "scene.orv.saving-AAAAAAAAAAA!",
      "other.orv.saving-AAAAAAAAAAAA",
      "scene.orv.saving-BBBBBBBBBBBB",  // a folder
      "scene.orv.saving-CCCCCCCCCCCC",  // a link to a file
      "linked.orv",
  };
  for (const char* name : {"scene.orv.saving-short", "scene.orv.saving-AAAAAAAAAAAA.bak",
                                  "scene.orv.saving-AAAAAAAAAAA!", "other.orv.saving-AAAAAAAAAAAA", "linked.orv",
                                  "scene.orv.saving-DDDDDDDDDDDD"}) {
    dir.write(name, "keep");
  }
  dir.mkdir("scene.orv.saving-BBBBBBBBBBBB");
  std::filesystem::create_symlink("linked.orv", dir / "scene.orv.saving-CCCCCCCCCCCC");
  // Someone else's (only the superuser can give a file away).
  if (::chown((dir / "scene.orv.saving-DDDDDDDDDDDD").c_str(), 65534, 65534) == 0) {
    kept.insert("scene.orv.saving-DDDDDDDDDDDD");
  } else {
    std::filesystem::remove(dir / "scene.orv.saving-DDDDDDDDDDDD");
  }

  // A save of the same file that is still running keeps its temporary file.
  auto running = FileReplacement::begin(target);
  ASSERT_TRUE(running.ok());
  const std::string running_name = running->temporary_path().filename().string();
  EXPECT_EQ(running_name.size(), std::string("scene.orv.saving-").size() + 12);
  EXPECT_EQ(running_name.rfind("scene.orv.saving-", 0), 0u);

  ASSERT_TRUE(PersistentFile::file_system(target).write(bytes_of("new")).ok());
  kept.insert(running_name);
  EXPECT_EQ(names_in(dir.path()), kept);
  EXPECT_EQ(PersistentFile::file_system(target).read(), bytes_of("new"));
  EXPECT_EQ(PersistentFile::file_system(dir / "linked.orv").read(), bytes_of("keep"));
}


// Names up to the folder's limit are written whole; the temporary file's name is cut short to
// stay within the limit, and the next save still finds its leftovers.
TEST(FileReplacement, NamesUpToTheLimitAreReplaced) {
  TestDir dir;
  const long limit = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 40);
  const auto max = static_cast<std::size_t>(limit);
  const std::string e_acute = "\xc3\xa9";  // two bytes: a cut must not split it
  struct Case {
    std::string name;
  };
  const Case cases[] = {
      {std::string(max - 24, 'a') + ".orv"},
      {std::string(max - 20, 'b') + ".orv"},
      {std::string(max - 4, 'c') + ".orv"},
      {std::string(max - 21, 'd') + e_acute + e_acute + e_acute + ".orv" + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    ASSERT_LE(c.name.size(), max);
    const auto target = dir / c.name;
    ASSERT_TRUE(PersistentFile::file_system(target).write(bytes_of("first")).ok());
    auto running = FileReplacement::begin(target);
    ASSERT_TRUE(running.ok());
    const std::string temp = running->temporary_path().filename().string();
    EXPECT_LE(temp.size(), max);
    // No character is cut in two.
    const std::size_t prefix = temp.size() - std::string(".saving-").size() - 12;
    EXPECT_EQ(c.name.compare(0, prefix, temp, 0, prefix), 0);
    EXPECT_TRUE(prefix == c.name.size() || (static_cast<unsigned char>(c.name[prefix]) & 0xC0) != 0x80);
    ASSERT_TRUE(running->write_all(bytes_of("second")).ok());
    ASSERT_TRUE(running->commit().ok());
    EXPECT_EQ(PersistentFile::file_system(target).read(), bytes_of("second"));
    EXPECT_EQ(names_in(dir.path()).count(temp), 0u);
  }

  // A killed save of the longest name left its temporary file: the next save removes it.
  const std::string name = std::string(max - 4, 'c') + ".orv";
  std::string leftover;
  {
    auto killed = FileReplacement::begin(dir / name);
    ASSERT_TRUE(killed.ok());
    leftover = killed->temporary_path().filename().string();
    std::filesystem::copy_file(killed->temporary_path(), dir / "copy");
  }
  std::filesystem::rename(dir / "copy", dir / leftover);
  ASSERT_TRUE(PersistentFile::file_system(dir / name).write(bytes_of("third")).ok());
  EXPECT_EQ(names_in(dir.path()).count(leftover), 0u);
}

}  // namespace
}  // namespace orvel
