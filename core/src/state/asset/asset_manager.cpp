#include "core/state/asset/asset_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "base/siphash.h"
#include "base/utf8.h"
#include "core/state/asset/asset_preview.h"
#include "filesys/locations.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// The components as the hash and the path comparison see them.
std::vector<std::string_view> path_components(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '/') continue;
    std::string_view part = s.substr(start, i - start);
    // A "." after a separator is no component; a leading one (no separator before it) is.
    const bool after_separator = start > 0;
    if (!part.empty() && !(after_separator && part == ".")) out.push_back(part);
    start = i + 1;
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// Grey or colour from a preview read in bounded memory. One that cannot be previewed is
// listed as colour all the same: its thumbnail fails the same way and shows the "No Preview"
// mark with a notice, as an unreadable HDR image does, instead of vanishing without a word.
AssetKind classify_image(const fs::path& file) {
  auto preview = preview_asset_file(PersistentFile::file_system(file));
  return preview && preview->grayscale ? AssetKind::GrayscaleImage : AssetKind::ColorImage;
}

bool is_plain_file(const fs::path& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string relative_name(const fs::path& root, const fs::path& file) {
  const std::string& r = root.native();
  const std::string& f = file.native();
  std::string_view rest;
  if (f.size() > r.size() && f.compare(0, r.size(), r) == 0) {
    rest = std::string_view(f).substr(r.size());
    if (!r.empty() && r.back() != '/') {
      if (rest.front() != '/') rest = {};  // "/a/bc" is not below "/a/b"
    }
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  if (rest.empty()) return utf8_lossy(file.filename().native());
  return utf8_lossy(rest);
}

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folder_id(const fs::path& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

void scan_files(const fs::path& root, const fs::path& dir, std::vector<AssetEntry>& list) {
  // Images that cannot be read (a pipe, a link that leads nowhere) are listed too: their
  // previews fail with a reason. A settings file is only ever a regular one.
  auto files = list_non_folders(dir);
  if (!files) return;
  for (const fs::path& file : *files) {
    const std::optional<AssetExtension> ext = asset_extension(file);
    if (!ext) continue;
    AssetKind kind = AssetKind::Toml;
    switch (*ext) {
      case AssetExtension::Hdr:
        kind = AssetKind::HdrImage;
        break;
      case AssetExtension::Toml:
        if (!is_plain_file(file)) continue;
        kind = AssetKind::Toml;
        break;
      case AssetExtension::Image:
        kind = classify_image(file);
        break;
    }
    list.push_back(AssetEntry{relative_name(root, file), asset_path_hash(file), kind});
  }
}

}  // namespace

std::uint64_t asset_path_hash(const fs::path& path) {
  SipHasher13 hasher;
  std::uint64_t counter = 0;
  for (std::string_view part : path_components(path.native())) {
    hasher.write(part);
    counter = std::rotr(counter + part.size(), 2);
  }
  std::uint8_t le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  hasher.write(le, sizeof le);
  return hasher.finish();
}

bool same_asset_directory_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  const bool a_root = !a.native().empty() && a.native().front() == '/';
  const bool b_root = !b.native().empty() && b.native().front() == '/';
  return a_root == b_root && path_components(a.native()) == path_components(b.native());
}

std::optional<AssetExtension> asset_extension(const fs::path& file) {
  const std::string name = file.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view raw = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(raw)) return std::nullopt;
  const std::string ext = lower_ascii(raw);
  for (const char* image : {"png", "jpg", "jpeg", "tif", "tiff", "tga", "webp"}) {
    if (ext == image) return AssetExtension::Image;
  }
  if (ext == "exr" || ext == "hdr") return AssetExtension::Hdr;
  if (ext == "toml") return AssetExtension::Toml;
  return std::nullopt;
}

void scan_asset_directory(const fs::path& root, const fs::path& dir, std::vector<AssetEntry>& list) {
  // Depth first without recursion; a folder is walked once however often links reach it.
  std::set<FolderId> visited;
  std::vector<std::pair<fs::path, std::size_t>> stack{{dir, 0}};
  while (!stack.empty()) {
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    const auto id = folder_id(folder);
    if (!id || !visited.insert(*id).second) continue;
    scan_files(root, folder, list);
    if (depth >= kMaxAssetScanDepth) continue;
    auto subfolders = list_subdirectories(folder);
    if (!subfolders) continue;
    for (auto it = subfolders->rbegin(); it != subfolders->rend(); ++it) stack.emplace_back(std::move(*it), depth + 1);
  }
}

fs::path asset_entry_path(const fs::path& directory, const AssetEntry& entry) {
  fs::path joined = directory / entry.name.str();
  // A name that is not UTF-8 was listed as a lossy copy: the file is the one whose path
  // hashes to the entry's key.
  if (entry.name.view().find("\xEF\xBF\xBD") == std::string_view::npos) return joined;
  std::vector<std::pair<fs::path, std::size_t>> stack{{directory, 0}};
  std::set<FolderId> visited;
  while (!stack.empty()) {
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    const auto id = folder_id(folder);
    if (!id || !visited.insert(*id).second) continue;
    if (auto files = list_files(folder)) {
      for (const fs::path& file : *files)
        if (asset_path_hash(file) == entry.key) return file;
    }
    if (depth >= kMaxAssetScanDepth) continue;
    if (auto subfolders = list_subdirectories(folder))
      for (fs::path& sub : *subfolders) stack.emplace_back(std::move(sub), depth + 1);
  }
  return joined;
}

std::string asset_directory_name(const fs::path& path) {
  const auto parts = path_components(path.native());
  if (!parts.empty() && parts.back() != "." && parts.back() != "..") return utf8_lossy(parts.back());
  return utf8_lossy(path.native());
}

void AssetManager::add_directory(SharedPath path) {
  if (!path) return;
  for (const AssetDirectory& d : directories) {
    if (same_asset_directory_path(*d.path, *path)) return;
  }
  auto [sender, receiver] = make_channel<std::vector<AssetEntry>>();
  std::thread([sender = std::move(sender), dir = *path]() mutable {
    std::vector<AssetEntry> list;
    scan_asset_directory(dir, dir, list);
    sender.send(std::move(list));  // dropped when the folder was removed meanwhile
  }).detach();
  directories.push_back(AssetDirectory{std::move(receiver), asset_directory_name(*path), std::move(path)});
  selected_directory = directories.size() - 1;
}

bool AssetManager::collect_finished_scans() {
  bool any = false;
  for (AssetDirectory& d : directories) {
    auto* receiver = std::get_if<AssetDirectory::Scanning>(&d.contents);
    if (!receiver) continue;
    if (auto list = receiver->try_recv()) {
      d.contents = std::move(*list);
      any = true;
    }
  }
  return any;
}

std::optional<PersistentFile> AssetManager::asset_file(const AssetEntry& asset) const {
  for (const AssetDirectory& d : directories) {
    const auto* list = d.entries();
    if (!list) continue;
    for (const AssetEntry& e : *list) {
      if (e.key == asset.key) return PersistentFile::file_system(asset_entry_path(*d.path, e));
    }
  }
  return std::nullopt;
}

}  // namespace orvel
