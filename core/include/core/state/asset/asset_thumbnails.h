#pragma once

// 64 x 64 thumbnails of asset files, made by one worker thread. The main thread asks while it
// draws, never waits, and gets the texture once the frame preparation has made it.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/borrow_cell.h"
#include "base/channel.h"
#include "core/state/asset_entry.h"
#include "filesys/persistent_file.h"
#include "toolkit/texture_view.h"

namespace orvel {

inline constexpr std::uint32_t kThumbnailSide = 64;

// 64 x 64 RGBA8 texels, rows top to bottom.
using ThumbnailPixels = std::vector<std::uint8_t>;

struct ThumbnailRequest {
  PersistentFile file;
  std::uint64_t key = 0;
};

struct ThumbnailResult {
  std::uint64_t key = 0;
  ThumbnailPixels pixels;
};

// Finished thumbnails not yet made into textures, shared with the upload code.
struct WaitingThumbnails {
  std::mutex mutex;
  std::map<std::uint64_t, std::optional<ThumbnailPixels>> pixels;
};

// The size an image of w x h takes inside 64 x 64, aspect kept: max(1, round(side x r)) with
// r = min(64 / w, 64 / h) in double precision, halves away from zero.
std::array<std::uint32_t, 2> thumbnail_fit(std::uint32_t width, std::uint32_t height);

// The 64 x 64 thumbnail of straight RGBA8 texels (width x height, rows top to bottom): shrunk
// or enlarged by an area average to the fitted size and centred on transparent black.
ThumbnailPixels make_thumbnail(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

// The worker's loop: one thumbnail per request; an unreadable or undecodable file sends
// nothing. Ends when every request sender is gone.
void thumbnail_worker_main(Receiver<ThumbnailRequest> requests, Sender<ThumbnailResult> results);

class AssetThumbnails {
 public:
  using FindFile = std::function<std::optional<PersistentFile>(const AssetEntry&)>;

  // The worker thread starts with the first request.
  AssetThumbnails();
  // Over channels whose other ends the caller serves; no worker is started.
  AssetThumbnails(Sender<ThumbnailRequest> requests, Receiver<ThumbnailResult> results);

  // The asset's texture when made; otherwise asks the worker once per key (an asset whose file
  // is not found is not asked for) and gives none.
  SharedTexture thumbnail_or_request(const AssetEntry& asset, const FindFile& find_file);
  // Moves every finished result into the waiting pixels without waiting.
  void drain_finished();
  // Whether results arrived since the last call; resets the flag.
  bool take_updated();

  const std::shared_ptr<WaitingThumbnails>& waiting_pixels() const { return waiting_; }
  BorrowCell<std::unordered_map<std::uint64_t, SharedTexture>>& textures() { return textures_; }
  bool is_pending(std::uint64_t key) const { return pending_.borrow()->contains(key); }

 private:
  bool send(ThumbnailRequest request);

  std::optional<Sender<ThumbnailRequest>> requests_;
  std::optional<Receiver<ThumbnailRequest>> worker_end_;  // handed to the worker when it starts
  std::optional<Sender<ThumbnailResult>> worker_results_;
  std::optional<Receiver<ThumbnailResult>> results_;
  std::shared_ptr<WaitingThumbnails> waiting_ = std::make_shared<WaitingThumbnails>();
  BorrowCell<std::unordered_map<std::uint64_t, SharedTexture>> textures_{{}};
  BorrowCell<std::unordered_set<std::uint64_t>> pending_{{}};
  BorrowCell<bool> updated_{false};
};

}  // namespace orvel
