#pragma once

// Asset files looked at in bounded memory: the scan tells grey from colour and the thumbnail
// worker shrinks images through the same preview, and all of that work together holds at most
// one budget of memory.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "base/result.h"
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

// The file's preview, or why there is none, in words for the user ("the file is empty", ...).
Result<ImagePreview, std::string> preview_asset_file(const PersistentFile& file);

}  // namespace orvel
