#pragma once

// Converted asset images for the tools, and the small first-in-first-out cache that keeps a
// stroke from decoding its slot images again. Main thread; the images are immutable once made
// and go to tool workers through shared references. The overlays ask for slot images every
// frame: they get them converted on a worker, so a large image never holds a frame.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/borrow_cell.h"
#include "core/state/asset_entry.h"
#include "filesys/persistent_file.h"
#include "toolkit/texture_view.h"

namespace orvel {

struct AssetImage {
  using GrayTexels = std::vector<std::uint8_t>;                 // luminance
  using ColorTexels = std::vector<std::array<std::uint8_t, 4>>;  // premultiplied RGBA
  using HdrTexels = std::vector<std::array<float, 4>>;          // alpha 1

  std::variant<GrayTexels, ColorTexels, HdrTexels> texels;
  AssetEntry source;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float aspect = 1.0f;  // width / height

  // Texel (x, y), row y from the top, as one byte: the luminance, the red byte, or HDR red
  // clamped to [0, 1] and scaled to 255 (truncated).
  std::uint8_t texel_byte(std::uint32_t x, std::uint32_t y) const;
  // Texel (x, y) as four floats: bytes x (1 / 255), grey spread to RGB with alpha 1.
  std::array<float, 4> texel_rgba(std::uint32_t x, std::uint32_t y) const;
};
using SharedAssetImage = std::shared_ptr<const AssetImage>;

// The conversion of a decoded file by the asset's kind; none for Toml or an unreadable file.
SharedAssetImage decode_asset_image(const AssetEntry& asset, const PersistentFile& file);

class AssetCache {
 public:
  static constexpr std::size_t kCapacity = 32;

  AssetCache();
  AssetCache(AssetCache&&) noexcept;
  AssetCache& operator=(AssetCache&&) noexcept;
  ~AssetCache();

  struct Entry {
    SharedTexture texture;  // made by the frame preparation; none at first
    SharedAssetImage image;
    std::uint64_t key = 0;
  };

  // The cached image of the asset's key, else the file converted and cached (the oldest entry
  // leaves past 32). While the cache is borrowed elsewhere the image is returned uncached.
  // A file that cannot be converted is not read again until its size or time changes: slot
  // images are asked for every frame.
  // A conversion still running for the key is waited for rather than started again.
  SharedAssetImage get_or_load(const AssetEntry& asset, const PersistentFile& file);
  // The cached image of the asset's key, never waiting: otherwise the file's conversion is
  // started on a worker (once; a remembered failure is not tried again) and none is returned
  // until a later call finds it done.
  SharedAssetImage request(const AssetEntry& asset, const PersistentFile& file);
  // Takes the results of the conversions that are done into the cache; true when one came.
  bool collect_finished();
  // True while a conversion runs: the frame loop keeps going to collect it.
  bool converting() const;
  // The texture of the key's entry, never loading anything.
  SharedTexture texture_of(std::uint64_t key) const;

  BorrowCell<std::vector<Entry>>& entries() { return entries_; }
  const BorrowCell<std::vector<Entry>>& entries() const { return entries_; }

 private:
  using Stamp = std::optional<std::pair<std::uint64_t, std::int64_t>>;  // size and write time
  struct Failure {
    std::uint64_t key = 0;
    Stamp stamp;
  };
  // A conversion running on a worker; defined in asset_cache.cpp, which alone needs <future>.
  struct Pending;
  // Whether the key's file failed before and has not changed since (a changed one is forgotten).
  bool failed_before(std::uint64_t key, const Stamp& stamp);
  // Caches a conversion's result, or remembers its failure; returns the image.
  SharedAssetImage keep(std::uint64_t key, const Stamp& stamp, SharedAssetImage image);
  SharedAssetImage cached(std::uint64_t key) const;

  BorrowCell<std::vector<Entry>> entries_;  // oldest first
  std::vector<Failure> failures_;           // oldest first, at most kCapacity
  std::vector<Pending> pending_;            // conversions running on workers
};

}  // namespace orvel
