/*
 * Exercises the asset library from the plain directory walk up to the manager that scans folders
 * on their own threads. Each test writes files into its own temporary folder, then compares names
 * and kinds, path hashes or the file found from an entry with what it expects. The manager tests
 * add folders, poll until the scans have been collected, and only then read the entries. Helpers
 * forge PNG headers with correct checksums, so that an image can claim a size its data does not
 * have, and read the process's memory figures from the kernel.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "asset_test_support.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/asset/asset_preview.h"
#include "core/state/asset/asset_thumbnails.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::AssetFolder;

// Goes through a map so that the order of the walk does not matter. A map would hide duplicates,
// so a failed emplace is reported, and each key must be the hash of the root joined with the
// listed name.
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
  // Gives up after 2000 rounds of 5 ms, so a stuck scan fails after about ten seconds instead of
  // hanging the run.
  for (int i = 0; i < 2000; ++i) {
    assets.collect_finished_scans();
    bool scanning = false;
    for (const auto& d : assets.directories) scanning |= d.is_scanning();
    if (!scanning) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // FAIL returns from this helper only; the calling test carries on with its own assertions.
  FAIL() << "scan did not finish";
}

// The CRC that PNG chunks carry, computed bit by bit without a table. A decoder that checks it
// would reject a forged header for its checksum before it looked at the claimed size.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A valid 1 x 1 PNG whose header is rewritten to claim w x h.
void claim_size(const fs::path& png, std::uint32_t w, std::uint32_t h) {
  std::ifstream in(png, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  // PNG integers are big-endian: the shifts run 24, 16, 8, 0.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // The 8 signature bytes and the 4-byte length put the chunk type at 12 and its data at 16: width
  // at 16, height at 20, five more bytes from 24, then the CRC at 29. It covers 4 type and 13 data
  // bytes, hence 17 from offset 12.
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
  // One texel of nine differs from the grey. Its channels spread by 108 - 100 = 8 here, which
  // still counts as grey; the spread of 9 in the next file makes the image colour.
  f.png("grey8.png", 3, 3, grey, &tint8);
  f.png("grey9.png", 3, 3, grey, &tint9);
  f.text("notes.toml", "not read = 1");
  f.text("broken.png", "not an image");
  f.text("readme.txt", "no");
  f.png("huge.png", 1, 1, grey);
  claim_size(f.root() / "huge.png", 100000, 100000);

  // Images that cannot be previewed are listed as colour: their thumbnails say why.
  const std::map<std::string, AssetKind> expected = {
      {"photo.PNG", AssetKind::ColorImage},       {"brushes/soft.png", AssetKind::GrayscaleImage},
      {"grey8.png", AssetKind::GrayscaleImage},   {"grey9.png", AssetKind::ColorImage},
      {"notes.toml", AssetKind::Toml},            {"broken.png", AssetKind::ColorImage},
      {"huge.png", AssetKind::ColorImage},
  };
  EXPECT_EQ(scan(f.root()), expected);
}

// Channels 1, 2, 3 spread by only 2, so a/b.png counts as grey.
TEST(AssetScan, HdrFilesAreListedWithoutDecodingAndLinkLoopsEnd) {
  AssetFolder f;
  // Not decodable: listed all the same, so nothing was decoded.
  f.text("sky.exr", "not an exr");
  f.text("studio.HDR", "not an hdr");
  f.png("a/b.png", 2, 2, {1, 2, 3, 255});
  // The link leads from a back to the root. Following it would list the same files again under
  // a/loop, and the exact comparison below would fail.
  fs::create_directory_symlink(f.root(), f.root() / "a" / "loop");

  const auto found = scan(f.root());
  const std::map<std::string, AssetKind> expected = {
      {"sky.exr", AssetKind::HdrImage}, {"studio.HDR", AssetKind::HdrImage}, {"a/b.png", AssetKind::GrayscaleImage}};
  EXPECT_EQ(found, expected);
}

// An image that cannot be read is listed like one that can, and its preview fails with the
// reason the user is told, as an unreadable HDR image's does; it never hangs the scan or
// the preview (a pipe is not opened). A settings file that is no regular file stays out.
TEST(AssetScan, UnreadableImagesAreListedAndTheirPreviewsSayWhy) {
  AssetFolder f;
  const std::array<std::uint8_t, 4> grey{90, 90, 90, 255};
  f.png("Alpha/soft.png", 4, 4, grey);
  f.text("Alpha/empty.png", "");
  f.png("Alpha/tall.png", 30000, 2, grey);
  // The data holds 2 rows while the header claims 30000, or 900 million texels.
  claim_size(f.root() / "Alpha" / "tall.png", 30000, 30000);
  // Opening a pipe for reading blocks until something opens it for writing, and nothing here does,
  // so a scan or preview that opened one would never return.
  ASSERT_EQ(::mkfifo((f.root() / "Alpha" / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((f.root() / "Alpha" / "pipe.toml").c_str(), 0600), 0);
  // The relative target resolves inside Alpha to the link itself, so the name exists but can never
  // be opened.
  fs::create_symlink("loop.png", f.root() / "Alpha" / "loop.png");
  f.text("sky.exr", "");

  const std::map<std::string, AssetKind> expected = {
      {"Alpha/soft.png", AssetKind::GrayscaleImage}, {"Alpha/empty.png", AssetKind::ColorImage},
      {"Alpha/tall.png", AssetKind::ColorImage},     {"Alpha/pipe.png", AssetKind::ColorImage},
      {"Alpha/loop.png", AssetKind::ColorImage},     {"sky.exr", AssetKind::HdrImage},
  };
  // Asserted before the worker starts: leaving the test early with a joinable std::thread would
  // terminate the process.
  ASSERT_EQ(scan(f.root()), expected);

  auto [req_tx, req_rx] = make_channel<ThumbnailRequest>();
  auto [res_tx, res_rx] = make_channel<ThumbnailResult>();
  std::thread worker(thumbnail_worker_main, std::move(req_rx), std::move(res_tx));
  // Drops messages left by earlier tests. No request has been sent yet, so none of this test's own
  // can be lost.
  take_asset_preview_failures();
  for (const auto& [name, kind] : expected)
    req_tx.send({PersistentFile::file_system(f.root() / name), asset_path_hash(f.root() / name)});
  { auto closing = std::move(req_tx); }
  worker.join();
  std::set<std::string> failures;
  // Keeps the text before the first colon, since the reasons differ from file to file. soft.png
  // must be absent from the set, which shows that its preview worked.
  for (const std::string& line : take_asset_preview_failures()) failures.insert(line.substr(0, line.find(':')));
  EXPECT_EQ(failures, (std::set<std::string>{"Cannot preview empty.png", "Cannot preview tall.png",
                                             "Cannot preview pipe.png", "Cannot preview loop.png",
                                             "Cannot preview sky.exr"}));
}

// Equal hashes do not prove equal folders: /data/assets and data/assets share a hash but are
// different paths. Letter case counts in both comparisons.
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
  // Five spellings of one folder must leave a single entry.
  for (const std::string& path : {root, root, root + "/", root + "/.", root + "//"}) {
    assets.add_directory(std::make_shared<const fs::path>(path));
  }
  ASSERT_EQ(assets.directories.size(), 1u);
  EXPECT_EQ(assets.directories[0].name.str(), f.root().filename().native());

  std::string other_case = root;
  // Changes only the case of the last letter. The assertion below guards against a test name whose
  // last character has no other upper case form, which would make this the same folder again.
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
  // No listed entry has this key, so no file is found.
  EXPECT_FALSE(assets.asset_file(AssetEntry{"x.png", asset.key + 1, AssetKind::ColorImage}));
}

// The highest resident set size since the last reset, in bytes (Linux); none where the kernel
// cannot reset it.
std::optional<std::uint64_t> reset_peak_memory() {
  // Writing 5 makes the kernel set the peak back to the current resident size. The 0 returned on
  // success is only a marker; the figure itself comes from peak_memory.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) return std::nullopt;
  return 0;
}
std::uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives the figure in kB: "VmHWM: 2048 kB" yields 2048 * 1024 = 2097152. Parsing
    // skips the blanks and stops at the unit. Without such a line the result is 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
std::uint64_t resident_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A 16-bit grey PNG header of 11585 x 11585 followed by the start of its pixel data (a few
// rows of zeros): 268 MB decoded, 2 GB as floats.
void write_header_only_png(const fs::path& file) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends length, type, data and CRC. The length counts the data alone while the CRC also covers
  // the type, so start is taken after the length is written.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (24 - 8 * i)));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const std::uint32_t crc = crc32(out.data() + start, out.size() - start);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  };
  // 11585 * 11585 is 134212225 texels: 268424450 bytes at 16 bits each, and 2147395600 as four
  // floats each, just under 2^31.
  const std::uint32_t side = 11585;
  std::vector<std::uint8_t> header;
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) header.push_back(static_cast<std::uint8_t>(side >> (24 - 8 * b)));
  header.insert(header.end(), {16, 0, 0, 0, 0});  // 16-bit grey, no interlace
  chunk("IHDR", header);
  // A zlib stream of stored blocks: filter byte 0 and zero samples, three rows' worth.
  std::vector<std::uint8_t> idat = {0x78, 0x01};
  // One filter byte and two bytes per sample make 23171 bytes a row, 69513 for three.
  const std::size_t row = 1 + std::size_t{side} * 2;
  std::size_t left = 3 * row;
  while (left > 0) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(left, 65535));
    // A stored block holds at most 65535 bytes, so the rows take two blocks, of 65535 and 3978.
    // Each starts with a 0 byte (stored, not the last), then the length and its complement, low
    // byte first: 3978 is 8A 0F, then 75 F0.
    idat.insert(idat.end(), {0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    idat.insert(idat.end(), n, 0);
    left -= n;
  }
  chunk("IDAT", idat);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
}

TEST(AssetManager, AHugeImageWithASmallFileCostsLittleMemoryToScan) {
  if (!reset_peak_memory()) GTEST_SKIP() << "the peak memory cannot be reset here";
  AssetFolder f;
  for (const char* folder : {"Alpha", "Decal", "Stencil"}) {
    fs::create_directories(f.root() / folder);
    write_header_only_png(f.root() / folder / "huge.png");
  }
  f.png("Alpha/small.png", 4, 4, {7, 7, 7, 255});
  AssetManager assets;
  const std::uint64_t before = resident_memory();
  // Reset again after the files are written, so that the peak covers the scans and not the making
  // of the images.
  ASSERT_TRUE(reset_peak_memory());
  for (const char* folder : {"Alpha", "Decal", "Stencil"})
    assets.add_directory(std::make_shared<const fs::path>(f.root() / folder));
  wait_for_scans(assets);
  const std::uint64_t peak = peak_memory();
  // The margin is 64 MB. Decoding even one of the three images would take 268 MB and exceed it.
  EXPECT_LT(peak, before + (64ull << 20)) << "peak " << (peak >> 20) << " MB from " << (before >> 20) << " MB";
  // The broken image is listed, for its preview to say why; the small one beside it.
  std::set<std::string> names;
  for (const AssetEntry& e : *assets.directories[0].entries()) names.insert(e.name.str());
  EXPECT_EQ(names, (std::set<std::string>{"huge.png", "small.png"}));
}

TEST(AssetManager, AFileWhoseNameIsNotUtf8IsFoundByItsRealName) {
  AssetFolder f;
  // E9 on its own is not valid UTF-8. The escape ends at the dot, which is no hex digit.
  const fs::path real = f.png("caf\xE9.png", 2, 2, {200, 10, 10, 255});
  AssetManager assets;
  assets.add_directory(std::make_shared<const fs::path>(f.root()));
  wait_for_scans(assets);
  ASSERT_EQ(assets.directories[0].entries()->size(), 1u);
  const AssetEntry& entry = assets.directories[0].entries()->front();
  // The bad byte is listed as U+FFFD, so joining this name to the root would not give the real
  // file.
  EXPECT_EQ(entry.name, "caf\uFFFD.png");
  EXPECT_EQ(entry.kind, AssetKind::ColorImage);
  const auto file = assets.asset_file(entry);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path(), real);
  EXPECT_EQ(asset_entry_path(f.root(), entry), real);
  // A second file whose name reads the same once made UTF-8 is told apart by its key.
  const fs::path other = f.png("caf\xE8.png", 2, 2, {9, 9, 9, 255});
  // Both files now exist and both would be listed under this name, so only the key can choose
  // between them.
  const AssetEntry twin{entry.name, asset_path_hash(other), AssetKind::GrayscaleImage};
  EXPECT_EQ(asset_entry_path(f.root(), twin), other);
}

}  // namespace
}  // namespace orvel
