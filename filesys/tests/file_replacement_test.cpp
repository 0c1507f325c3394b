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

}  // namespace
}  // namespace orvel
