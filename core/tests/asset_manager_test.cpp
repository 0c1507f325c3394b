#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "asset_test_support.h"
#include "core/state/asset/asset_manager.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::AssetFolder;

std::map<std::string, AssetKind> scan(const fs::path& root) {
  std::vector<AssetEntry> list;
  scan_asset_directory(root, root, list);
  std::map<std::string, AssetKind> out;
  for (const AssetEntry& e : list) {
    EXPECT_TRUE(out.emplace(e.name.str(), e.kind).second) << "listed twice: " << e.name.str();
    EXPECT_EQ(e.key, asset_path_hash(root / e.name.str()));
  }
  return out;
}

// Waits for every folder's scan; the scans run on their own threads.
void wait_for_scans(AssetManager& assets) {
  for (int i = 0; i < 2000; ++i) {
    assets.collect_finished_scans();
    bool scanning = false;
    for (const auto& d : assets.directories) scanning |= d.is_scanning();
    if (!scanning) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FAIL() << "scan did not finish";
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A valid 1 x 1 PNG whose header is rewritten to claim w x h.
void claim_size(const fs::path& png, std::uint32_t w, std::uint32_t h) {
  std::ifstream in(png, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  put(29, crc32(bytes.data() + 12, 17));  // IHDR type and data
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

TEST(AssetScan, TakesSupportedFilesByExtensionAndTellsGreyFromColour) {
  AssetFolder f;
  const std::array<std::uint8_t, 4> grey{100, 100, 100, 255};
  const std::array<std::uint8_t, 4> tint8{100, 108, 100, 255};
  const std::array<std::uint8_t, 4> tint9{100, 109, 100, 255};
  f.png("photo.PNG", 4, 4, {200, 30, 10, 255});
  f.png("archive.png.bak", 4, 4, grey);
  f.png(".png", 4, 4, grey);
  f.png("brushes/soft.png", 8, 8, grey);
  f.png("grey8.png", 3, 3, grey, &tint8);
  f.png("grey9.png", 3, 3, grey, &tint9);
  f.text("notes.toml", "not read = 1");
  f.text("broken.png", "not an image");
  f.text("readme.txt", "no");
  f.png("huge.png", 1, 1, grey);
  claim_size(f.root() / "huge.png", 100000, 100000);

  const std::map<std::string, AssetKind> expected = {
      {"photo.PNG", AssetKind::ColorImage},       {"brushes/soft.png", AssetKind::GrayscaleImage},
      {"grey8.png", AssetKind::GrayscaleImage},   {"grey9.png", AssetKind::ColorImage},
      {"notes.toml", AssetKind::Toml},
  };
  EXPECT_EQ(scan(f.root()), expected);
}

TEST(AssetScan, HdrFilesAreListedWithoutDecodingAndLinkLoopsEnd) {
  AssetFolder f;
  // Not decodable: listed all the same, so nothing was decoded.
  f.text("sky.exr", "not an exr");
  f.text("studio.HDR", "not an hdr");
  f.png("a/b.png", 2, 2, {1, 2, 3, 255});
  fs::create_directory_symlink(f.root(), f.root() / "a" / "loop");

  const auto found = scan(f.root());
  const std::map<std::string, AssetKind> expected = {
      {"sky.exr", AssetKind::HdrImage}, {"studio.HDR", AssetKind::HdrImage}, {"a/b.png", AssetKind::GrayscaleImage}};
  EXPECT_EQ(found, expected);
}

TEST(AssetPaths, SpellingsOfOneFolderHashAndCompareEqual) {
  struct Case {
    const char* a;
    const char* b;
    bool same_path;
    bool same_hash;  // the hash leaves the root out
  };
  const Case cases[] = {
      {"/data/assets", "/data/assets/", true, true},  {"/data/assets", "/data//assets/.", true, true},
      {"/data/assets", "/data/./assets", true, true}, {"/data/assets", "/data/Assets", false, false},
      {"/data/assets", "data/assets", false, true},   {"/data/a/b.png", "/data/a//b.png", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_asset_directory_path(c.a, c.b), c.same_path) << c.a << " vs " << c.b;
    EXPECT_EQ(asset_path_hash(c.a) == asset_path_hash(c.b), c.same_hash) << c.a << " vs " << c.b;
  }
  EXPECT_NE(asset_path_hash("/ab/c"), asset_path_hash("/a/bc"));  // the counter tells them apart
}

TEST(AssetManager, AddsEachFolderOnceScansItAndFindsItsFiles) {
  AssetFolder f;
  const fs::path soft = f.png("brushes/soft.png", 2, 2, {9, 9, 9, 255});
  const std::string root = f.root().native();

  AssetManager assets;
  for (const std::string& path : {root, root, root + "/", root + "/.", root + "//"}) {
    assets.add_directory(std::make_shared<const fs::path>(path));
  }
  ASSERT_EQ(assets.directories.size(), 1u);
  EXPECT_EQ(assets.directories[0].name.str(), f.root().filename().native());

  std::string other_case = root;
  other_case.back() = static_cast<char>(std::toupper(other_case.back()));
  ASSERT_NE(other_case, root);
  assets.add_directory(std::make_shared<const fs::path>(other_case));
  ASSERT_EQ(assets.directories.size(), 2u);
  EXPECT_EQ(assets.selected_directory, 1u);

  wait_for_scans(assets);
  ASSERT_EQ(assets.directories[0].entries()->size(), 1u);
  EXPECT_TRUE(assets.directories[1].entries()->empty());  // no such folder: nothing listed

  const AssetEntry asset = assets.directories[0].entries()->front();
  EXPECT_EQ(asset.name, "brushes/soft.png");
  const auto file = assets.asset_file(asset);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path(), soft);
  EXPECT_FALSE(assets.asset_file(AssetEntry{"x.png", asset.key + 1, AssetKind::ColorImage}));
}

}  // namespace
}  // namespace orvel
