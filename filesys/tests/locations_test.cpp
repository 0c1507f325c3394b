/*
 * Checks where data, cache and built-in assets are looked for, and how folders are listed. The
 * user folders are steered through HOME and the XDG variables, which EnvVar puts back at the end
 * of each scope. Asset searches get their starting places as arguments and run inside a TestDir.
 * Tests whose paths contain product names call ensure_product first.
 */
#include "filesys/locations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "product/product.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;
namespace fs = std::filesystem;

void ensure_product() {
  // Several tests call this, in one process or each alone, so the flag keeps set_product to a
  // single call per process.
  static std::once_flag once;
  std::call_once(once, [] { set_product(orvel_product()); });
}

// Sets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // string getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~EnvVar() {
    // No old_ means the variable was unset, which is not the same as set to "", so it is unset
    // again.
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  // Not copied: the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Locations, HomeAndDataFolders) {
  ensure_product();
  EXPECT_EQ(application_id(), "app.orvel.orvel");
  {
    EnvVar home("HOME", "/does/not/exist");
    // A value inherited from the machine running the test would win over HOME, so it is removed.
    EnvVar xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(home_dir(), fs::path("/does/not/exist"));
    EXPECT_EQ(data_dir(), fs::path("/does/not/exist/.local/share/app.orvel.orvel"));
    EXPECT_EQ(config_dir(), data_dir());
  }
  // The cast gives both elements the type const char*; a bare nullptr would leave the list's type
  // undeducible.
  for (const char* unusable : {"", static_cast<const char*>(nullptr)}) {
    EnvVar home("HOME", unusable);  // empty or unset: the user database
    auto from_db = home_dir();
    ASSERT_TRUE(from_db.has_value());
    EXPECT_FALSE(from_db->empty());
  }
  {
    EnvVar xdg("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(data_dir(), fs::path("/xdg/data/app.orvel.orvel"));
  }
  {
    EnvVar home("HOME", "/h");
    EnvVar xdg("XDG_DATA_HOME", "relative");  // not absolute: ignored
    EXPECT_EQ(data_dir(), fs::path("/h/.local/share/app.orvel.orvel"));
  }
}

TEST(Locations, CacheFolderFollowsXdgCacheHomeOnlyWhenAbsolute) {
  ensure_product();
  EnvVar home("HOME", "/h");
  {
    EnvVar xdg("XDG_CACHE_HOME", "/xdg/cache");
    EXPECT_EQ(cache_dir(), fs::path("/xdg/cache/app.orvel.orvel"));
  }
  {
    EnvVar xdg("XDG_CACHE_HOME", "relative");
    EXPECT_EQ(cache_dir(), fs::path("/h/.cache/app.orvel.orvel"));
  }
}

TEST(Locations, BuiltinAssetSearchOrder) {
  ensure_product();
  TestDir t;
  auto bundle_exe = t.mkdir("Bundle/Contents/MacOS");
  auto work = t.mkdir("work/here");
  AssetSearchPlaces places{bundle_exe, work};
  // None of the asset folders exists yet.
  EXPECT_EQ(find_builtin_asset_dir(places), std::nullopt);

  auto resources = t.mkdir("Bundle/Contents/Resources/orvel/assets");
  EXPECT_EQ(find_builtin_asset_dir(places), resources);
  // The Resources folder is still there, so this shows that the place beside the executable ranks
  // above it.
  auto beside = t.mkdir("Bundle/Contents/MacOS/orvel/assets");
  EXPECT_EQ(find_builtin_asset_dir(places), beside);
  // Without a working folder nothing is found, though both bundle folders still exist.
  EXPECT_EQ(find_builtin_asset_dir({bundle_exe, std::nullopt}), std::nullopt);

  // With a new executable folder the bundle no longer counts, and the assets are found under repo,
  // two levels up. The folders made next, near the working folder, must each win over what was
  // found before.
  auto exe = t.mkdir("repo/target/release");
  auto ancestor = t.mkdir("repo/morvat/assets");
  EXPECT_EQ(find_builtin_asset_dir({exe, work}), ancestor);
  auto in_work_parent = t.mkdir("work/assets");
  EXPECT_EQ(find_builtin_asset_dir({exe, work}), in_work_parent);
  auto in_work = t.mkdir("work/here/morvat/assets");
  EXPECT_EQ(find_builtin_asset_dir({exe, work}), in_work);
}

TEST(Locations, BuiltinAssetFilesStayInsideTheFolder) {
  ensure_product();
  TestDir t;
  auto work = t.mkdir("w");
  t.write("w/orvel/assets/demo/mesh.glb", "glb");
  // A real file just outside the assets folder: a lookup that escaped would find it, so the
  // refusals below cannot come from a missing file.
  t.write("w/orvel/secret.txt", "no");
  AssetSearchPlaces places{std::nullopt, work};
  auto demo = builtin_asset_file("demo/", places);
  ASSERT_TRUE(demo.has_value());
  // The trailing slash is kept, and fs::path treats "demo/" and "demo" as different.
  EXPECT_EQ(demo->path(), work / "orvel/assets/demo/");
  EXPECT_TRUE(builtin_asset_file("demo/mesh.glb", places).has_value());
  // This leads to the assets folder itself, not outside it, and is refused all the same.
  EXPECT_FALSE(builtin_asset_file("demo/..", places).has_value());
  EXPECT_FALSE(builtin_asset_file("../secret.txt", places).has_value());
  // A ".." in the middle escapes too; an absolute name would replace the folder.
  t.write("w/orvel/assets/a/keep", "");
  // The folder a was made so that this path resolves on disk: up from a to assets, then up to
  // orvel, where the secret lies.
  EXPECT_FALSE(builtin_asset_file("a/../../secret.txt", places).has_value());
  EXPECT_FALSE(builtin_asset_file("/etc/passwd", places).has_value());
  EXPECT_FALSE(builtin_asset_file((t / "w/orvel/secret.txt").string(), places).has_value());
  EXPECT_FALSE(builtin_asset_file("demo/missing.glb", places).has_value());

  auto names = list_builtin_assets("demo", places);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, std::vector<std::string>{"mesh.glb"});
  EXPECT_FALSE(list_builtin_assets("nothing", places).has_value());
}

TEST(Locations, ListFilesAndSubdirectories) {
  TestDir t;
  t.write("a.txt", "a");
  t.mkdir("sub");
  fs::create_symlink(t / "a.txt", t / "link.txt");
  fs::create_symlink(t / "gone", t / "dangling");
  auto files = list_files(t.path());
  ASSERT_TRUE(files.ok());
  std::vector<fs::path> got = *files;
  std::sort(got.begin(), got.end());
  // A link is judged by what it points to: link.txt counts as a file, and the dangling one is in
  // neither list.
  EXPECT_EQ(got, (std::vector<fs::path>{t / "a.txt", t / "link.txt"}));
  auto dirs = list_subdirectories(t.path());
  ASSERT_TRUE(dirs.ok());
  EXPECT_EQ(*dirs, std::vector<fs::path>{t / "sub"});
  auto missing = list_files(t / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().os_code, ENOENT);
}

}  // namespace
}  // namespace orvel
