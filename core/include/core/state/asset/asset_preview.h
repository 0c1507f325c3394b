#pragma once

// Asset files looked at in bounded memory: the scan tells grey from colour and the thumbnail
// worker shrinks images through the same preview, and all of that work together holds at most
// one budget of memory.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/state/asset/asset_thumbnails.h"
#include "core/state/asset_entry.h"
#include "dedadida/image_preview.h"
#include "filesys/persistent_file.h"

namespace orvel {

// The preview's longer side: enough for a 64 x 64 thumbnail.
inline constexpr std::uint32_t kAssetPreviewSide = 128;
// The most a format that cannot be read row by row may take decoded, per file.
inline constexpr std::uint64_t kAssetPreviewDecodeBytes = 16ull << 20;
// Larger files are not read for a preview.
inline constexpr std::uint64_t kAssetPreviewFileBytes = 32ull << 20;
// What every scan and thumbnail job together may hold at once.
inline constexpr std::uint64_t kAssetWorkBudgetBytes = 64ull << 20;

// The process's one budget for asset work. A claim waits until it fits beside the others.
class AssetWorkBudget {
 public:
  class Claim {
   public:
    Claim(AssetWorkBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    Claim(Claim&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim& operator=(Claim&&) = delete;
    ~Claim();

   private:
    AssetWorkBudget* budget_;
    std::uint64_t bytes_;
  };

  explicit AssetWorkBudget(std::uint64_t total) : total_(total) {}
  static AssetWorkBudget& shared();
  // Waits until `bytes` (at most the whole budget) are free and holds them.
  Claim claim(std::uint64_t bytes);
  std::uint64_t in_use() const;

 private:
  std::uint64_t total_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t used_ = 0;
};

// Where an entry's file is: the folder joined with the entry's name, or, for a name that was
// not UTF-8 (listed as a lossy copy), the file below the folder whose path has the entry's key.
std::filesystem::path asset_entry_path(const std::filesystem::path& directory, const AssetEntry& entry);

// An asset whose preview failed has a null texture in the thumbnails: it shows a mark
// instead of its thumbnail and is not asked for again.
bool asset_preview_failed(const AssetThumbnails& thumbnails, std::uint64_t key);

// Why previews failed ("Cannot preview a.exr: the file is empty"), each noted once by the
// thumbnail worker; the caller tells the user. Any thread.
void note_asset_preview_failure(std::string text);
std::vector<std::string> take_asset_preview_failures();

// The file's preview, or why there is none, in words for the user ("the file is empty", ...).
Result<ImagePreview, std::string> preview_asset_file(const PersistentFile& file);

}  // namespace orvel
