#pragma once

// The asset library: registered folders of images, each scanned once on a thread of its own,
// the thumbnails of their files and the converted images the tools use. Main thread, except
// the scan and thumbnail workers, which share nothing with it but their channels.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "core/model/shared.h"
#include "core/state/asset/asset_cache.h"
#include "core/state/asset/asset_thumbnails.h"
#include "core/state/asset_entry.h"
#include "filesys/persistent_file.h"

namespace orvel {

// SipHash-1-3 (zero keys) over the path's components, "." components and empty ones left
// out, then a little-endian counter that follows the component lengths. The same file reached
// through two spellings of its folder gets the same key.
std::uint64_t asset_path_hash(const std::filesystem::path& path);

// Equal bytes, or equal component by component (doubled and trailing separators and "."
// components make no difference). Letter case counts.
bool same_asset_directory_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The kind a file's extension promises: images wait for their decode (none here), "exr" and
// "hdr" are HDR images and "toml" is Toml. None for an unsupported or missing extension.
enum class AssetExtension : std::uint8_t { Image, Hdr, Toml };
std::optional<AssetExtension> asset_extension(const std::filesystem::path& file);

// How deep below the root a scan goes; folders past it are not listed.
inline constexpr std::size_t kMaxAssetScanDepth = 32;

// Appends the usable files below `dir` (links followed), depth first in listing order, names
// relative to `root`. Folders reached twice (a link loop, or two links to one folder) are
// walked once. Images are decoded only to tell greyscale from colour; an image whose header
// claims more than the decoder's size limit is skipped before any pixel is decoded.
void scan_asset_directory(const std::filesystem::path& root, const std::filesystem::path& dir,
                          std::vector<AssetEntry>& list);

struct AssetDirectory {
  using Scanning = Receiver<std::vector<AssetEntry>>;
  using Loaded = std::vector<AssetEntry>;

  std::variant<Scanning, Loaded> contents;
  model::SharedString name;  // display name
  SharedPath path;           // as given

  bool is_scanning() const { return contents.index() == 0; }
  // The listed files once the scan was picked up; none while scanning.
  const Loaded* entries() const { return std::get_if<Loaded>(&contents); }
};

struct AssetManager {
  std::optional<std::size_t> selected_directory;  // not range-checked: readers check
  AssetThumbnails thumbnails;
  std::vector<AssetDirectory> directories;  // in the order added
  std::string search_query;
  AssetCache image_cache;
  bool browser_open = false;

  // Appends the folder, scanning on a detached thread, and selects it; a folder already
  // listed (see same_asset_directory_path) is ignored.
  void add_directory(SharedPath path);
  // Picks up the lists of the scans that have finished, never waiting. True when any did.
  bool collect_finished_scans();
  // The file of an asset: a loaded directory that lists its key, joined with the entry's name.
  std::optional<PersistentFile> asset_file(const AssetEntry& asset) const;
};

// The display name of a folder: its last component when that is a normal name, else the
// whole path; invalid UTF-8 replaced.
std::string asset_directory_name(const std::filesystem::path& path);

}  // namespace orvel
