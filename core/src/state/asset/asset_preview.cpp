/*
 * Makes small previews of image files within a memory budget shared by the whole process, and
 * gathers failure texts until someone takes them. A preview claims its working memory before it
 * reads the file, waiting if other claims leave too little, and the claim's destructor gives the
 * bytes back.
 */
#include "core/state/asset/asset_preview.h"

#include <sys/stat.h>

#include <algorithm>

namespace orvel {

AssetWorkBudget::Claim::~Claim() {
  if (!budget_) return;
  {
    std::lock_guard lock(budget_->mutex_);
    budget_->used_ -= bytes_;
  }
  // Waiters want different amounts, so all are woken: a single one might still not fit while
  // another would. The mutex is already released, so they can take it.
  budget_->freed_.notify_all();
}

AssetWorkBudget& AssetWorkBudget::shared() {
  // Never deleted, so threads still running at exit can use it.
  static auto* budget = new AssetWorkBudget(kAssetWorkBudgetBytes);
  return *budget;
}

AssetWorkBudget::Claim AssetWorkBudget::claim(std::uint64_t bytes) {
  // A claim above the total could never be met; capped, it waits until it has the whole budget to
  // itself.
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return used_ + bytes <= total_; });
  used_ += bytes;
  return Claim(this, bytes);
}

std::uint64_t AssetWorkBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

bool asset_preview_failed(const AssetThumbnails& thumbnails, std::uint64_t key) {
  auto& textures = const_cast<AssetThumbnails&>(thumbnails).textures();
  auto held = textures.borrow();
  const auto it = held->find(key);
  // A key with a null texture means failed; a missing key means no result yet.
  return it != held->end() && !it->second;
}

namespace {

std::mutex& failures_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<std::string>& failures() {
  static auto* list = new std::vector<std::string>;
  return *list;
}

}  // namespace

void note_asset_preview_failure(std::string text) {
  std::lock_guard lock(failures_mutex());
  failures().push_back(std::move(text));
}

std::vector<std::string> take_asset_preview_failures() {
  std::lock_guard lock(failures_mutex());
  // Emptied under the same lock, so a text is handed out once.
  return std::exchange(failures(), {});
}

Result<ImagePreview, std::string> preview_asset_file(const PersistentFile& file) {
  struct stat info{};
  if (!file.is_file_system() || ::stat(file.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Err{std::string("the file could not be read")};
  if (info.st_size == 0) return Err{std::string("the file is empty")};
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kAssetPreviewFileBytes) return Err{std::string("the file is too large to preview")};
  // The file's bytes, the decode's bound and the preview's sums (36 bytes a preview texel).
  const std::uint64_t working = size + kAssetPreviewDecodeBytes + kAssetPreviewSide * kAssetPreviewSide * 36;
  // Held until return, so it covers both the read and the decode.
  const AssetWorkBudget::Claim claim = AssetWorkBudget::shared().claim(working);
  // The file may change after stat, so the size limit and the empty test are applied again.
  Result<FileBytes, IoError> bytes = file.read_at_most(kAssetPreviewFileBytes);
  if (!bytes) return Err{"the file could not be read: " + bytes.error().message};
  if (bytes->empty()) return Err{std::string("the file is empty")};
  auto preview = decode_image_preview(std::span<const std::uint8_t>(bytes->data(), bytes->size()), kAssetPreviewSide,
                                      kAssetPreviewDecodeBytes);
  if (!preview) {
    if (preview.error() == ImageLoadError::UnsupportedFormat) return Err{std::string("the image is too large to preview")};
    return Err{std::string("the file is damaged or not a supported image")};
  }
  return std::move(*preview);
}

}  // namespace orvel
