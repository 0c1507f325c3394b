/*
 * Makes small square previews of asset images on a background thread. A lookup first collects
 * finished results, then answers from the stored textures, and sends the worker a request when the
 * key is neither stored nor pending. The worker returns one result for each request it takes, with
 * no pixels when the image could not be used. Finished pixels wait in a map under a mutex, while
 * failures are stored at once as null textures, and both raise the updated flag.
 */
#include "core/state/asset/asset_thumbnails.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "core/state/asset/asset_preview.h"

namespace orvel {

namespace {

// One axis of an area-average resample: for each output index, the source range it covers
// and the weights of its first and last source texels (inner ones weigh 1).
struct Span {
  std::uint32_t first = 0, last = 0;  // inclusive
  // norm is one over the width of the covered range, so the weighted sum becomes an average.
  float first_weight = 1.0f, last_weight = 1.0f, norm = 1.0f;
};

// Both sizes must be at least 1. Shrinking 5 texels to 2 gives a scale of 2.5: output 0 covers
// texels 0 to 2 with weights 1, 1 and 0.5 and norm 0.4, and output 1 covers texels 2 to 4 with
// weights 0.5, 1 and 1.
std::vector<Span> area_spans(std::uint32_t src, std::uint32_t dst) {
  std::vector<Span> spans(dst);
  const double scale = static_cast<double>(src) / dst;
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double a = i * scale, b = (i + 1) * scale;
    Span s;
    s.first = static_cast<std::uint32_t>(std::floor(a));
    // Rounding can push b just past src, so the cap keeps the last index inside the row.
    s.last = std::min(src - 1, static_cast<std::uint32_t>(std::ceil(b)) - 1);
    if (s.first == s.last) {  // enlarging, or a shrink inside one texel: that texel alone
      s.first_weight = 1.0f;
      s.last_weight = 0.0f;
      s.norm = 1.0f;
    } else {
      s.first_weight = static_cast<float>(s.first + 1 - a);
      s.last_weight = static_cast<float>(b - s.last);
      s.norm = static_cast<float>(1.0 / (b - a));
    }
    spans[i] = s;
  }
  return spans;
}

}  // namespace

// The smaller ratio makes both sides fit: 256 by 100 gives 0.25 and so 64 by 25. A side that
// rounds to 0 is raised to 1, as for 1000 by 1. The caller must keep zero sides out.
std::array<std::uint32_t, 2> thumbnail_fit(std::uint32_t width, std::uint32_t height) {
  const double r = std::min(64.0 / width, 64.0 / height);
  auto side = [r](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * r)));
  };
  return {side(width), side(height)};
}

// rgba must hold width * height texels of 4 bytes with no gap between rows. Each channel is
// averaged on its own.
ThumbnailPixels make_thumbnail(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  const auto [tw, th] = thumbnail_fit(width, height);
  const auto xs = area_spans(width, tw);
  const auto ys = area_spans(height, th);

  // Rows first: every source row shrunk to tw texels, then columns.
  std::vector<float> rows(static_cast<std::size_t>(height) * tw * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * width * 4;
    float* dst = rows.data() + static_cast<std::size_t>(y) * tw * 4;
    for (std::uint32_t x = 0; x < tw; ++x) {
      const Span& s = xs[x];
      for (int c = 0; c < 4; ++c) {
        float sum = src[s.first * 4 + c] * s.first_weight;
        for (std::uint32_t k = s.first + 1; k < s.last; ++k) sum += src[k * 4 + c];
        if (s.last > s.first) sum += src[s.last * 4 + c] * s.last_weight;
        dst[x * 4 + c] = sum * s.norm;
      }
    }
  }

  // Starting from zeros leaves the border around a non-square image fully transparent.
  ThumbnailPixels out(static_cast<std::size_t>(kThumbnailSide) * kThumbnailSide * 4, 0);
  const std::uint32_t ox = (kThumbnailSide - tw) / 2, oy = (kThumbnailSide - th) / 2;
  for (std::uint32_t y = 0; y < th; ++y) {
    const Span& s = ys[y];
    std::uint8_t* dst = out.data() + (static_cast<std::size_t>(oy + y) * kThumbnailSide + ox) * 4;
    for (std::uint32_t x = 0; x < tw; ++x) {
      for (int c = 0; c < 4; ++c) {
        const std::size_t row_texels = tw;  // clang cannot capture a structured binding
        auto at = [&](std::uint32_t row) { return rows[(static_cast<std::size_t>(row) * row_texels + x) * 4 + c]; };
        float sum = at(s.first) * s.first_weight;
        for (std::uint32_t k = s.first + 1; k < s.last; ++k) sum += at(k);
        if (s.last > s.first) sum += at(s.last) * s.last_weight;
        // Adding 0.5 before the cast rounds to nearest, so 99.6 becomes 100, and the clamp brings
        // 255.5 back to 255.
        dst[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(sum * s.norm + 0.5f, 0.0f, 255.0f));
      }
    }
  }
  return out;
}

void thumbnail_worker_main(Receiver<ThumbnailRequest> requests, Sender<ThumbnailResult> results) {
  while (auto request = requests.recv()) {
    auto preview = preview_asset_file(request->file);
    // A zero side must be stopped here, because thumbnail_fit divides by both sides.
    if (!preview || preview->width == 0 || preview->height == 0) {
      const std::string reason = preview ? std::string("the image is empty") : preview.error();
      note_asset_preview_failure("Cannot preview " + request->file.file_name() + ": " + reason);
      results.send(ThumbnailResult{request->key, {}});  // no pixels: no preview
      continue;
    }
    results.send(ThumbnailResult{request->key, make_thumbnail(preview->rgba.data(), preview->width, preview->height)});
  }
}

// Makes both channels but starts no thread: the worker's two ends are parked until the first send.
AssetThumbnails::AssetThumbnails() {
  auto [req_tx, req_rx] = make_channel<ThumbnailRequest>();
  auto [res_tx, res_rx] = make_channel<ThumbnailResult>();
  requests_.emplace(std::move(req_tx));
  worker_end_.emplace(std::move(req_rx));
  worker_results_.emplace(std::move(res_tx));
  results_.emplace(std::move(res_rx));
}

// With the ends supplied from outside, worker_end_ stays empty and send starts no thread.
AssetThumbnails::AssetThumbnails(Sender<ThumbnailRequest> requests, Receiver<ThumbnailResult> results) {
  requests_.emplace(std::move(requests));
  results_.emplace(std::move(results));
}

bool AssetThumbnails::send(ThumbnailRequest request) {
  if (worker_end_) {
    std::thread(thumbnail_worker_main, std::move(*worker_end_), std::move(*worker_results_)).detach();
    // A moved-from optional still counts as filled, so without the reset the next send would start
    // a second thread.
    worker_end_.reset();
    worker_results_.reset();
  }
  return requests_ && requests_->send(std::move(request));
}

SharedTexture AssetThumbnails::thumbnail_or_request(const AssetEntry& asset, const FindFile& find_file) {
  drain_finished();
  {
    auto textures = textures_.borrow();
    // The stored texture may be null, which tells the caller there is no preview and avoids
    // another request.
    if (auto it = textures->find(asset.key); it != textures->end()) return it->second;
  }
  // A file that cannot be decoded stays pending for good: looking it up again would search
  // the whole library every frame.
  if (pending_.borrow()->contains(asset.key)) return nullptr;
  std::optional<PersistentFile> file = find_file ? find_file(asset) : std::nullopt;
  // Nothing is marked pending here, so the file is looked for again on the next call.
  if (!file) return nullptr;
  // Marked before sending, so calls made while the worker is busy do not queue the same asset
  // twice.
  pending_.borrow_mut()->insert(asset.key);
  send(ThumbnailRequest{std::move(*file), asset.key});
  return nullptr;
}

void AssetThumbnails::drain_finished() {
  if (!results_) return;
  while (auto result = results_->try_recv()) {
    pending_.borrow_mut()->erase(result->key);
    if (result->pixels.empty()) {
      // A null texture: the asset shows that it has no preview and is not asked for again.
      textures_.borrow_mut()->emplace(result->key, nullptr);
      *updated_.borrow_mut() = true;
      continue;
    }
    {
      std::lock_guard lock(waiting_->mutex);
      waiting_->pixels[result->key] = std::move(result->pixels);
    }
    *updated_.borrow_mut() = true;
  }
}

// Reads and clears the flag in one step, so several thumbnails finished since the last call give a
// single true.
bool AssetThumbnails::take_updated() { return std::exchange(*updated_.borrow_mut(), false); }

}  // namespace orvel
