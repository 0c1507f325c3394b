/*
 * Decodes asset files into texel arrays and keeps the results in a bounded list, looked up by key.
 * A caller that can wait uses get_or_load; request normally starts a background conversion and
 * returns null until collect_finished has taken in the result. Both routes end in keep, which
 * stores an image or remembers the failure together with the file's size and time, so an unchanged
 * broken file is not decoded again. The entries are borrowed at run time, so storing can be
 * refused while someone else holds them.
 */
#include "core/state/asset/asset_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <system_error>
#include <utility>

#include "dedadida/image_load.h"

namespace orvel {

namespace {

constexpr float kInv255 = 1.0f / 255.0f;

std::optional<LoadedImage> decode_file(const PersistentFile& file, bool keep_8bit) {
  const FileBytes bytes = file.read();
  const std::span<const std::uint8_t> span(bytes.data(), bytes.size());
  auto decoded = keep_8bit ? decode_texture_image(span, {}) : decode_image_rgba_f32(span, {}, false);
  // An image without texels counts as a failure; a zero height would also spoil the aspect
  // division later.
  if (!decoded || decoded->width == 0 || decoded->height == 0) return std::nullopt;
  return std::move(*decoded);
}

// What tells a changed file from the one that failed; none for embedded sources, which never change.
std::optional<std::pair<std::uint64_t, std::int64_t>> file_stamp(const PersistentFile& file) {
  if (!file.is_file_system()) return std::nullopt;
  std::error_code error;
  // The error_code overloads turn a vanished file into an empty stamp instead of an exception.
  const auto size = std::filesystem::file_size(file.path(), error);
  if (error) return std::nullopt;
  const auto time = std::filesystem::last_write_time(file.path(), error);
  if (error) return std::nullopt;
  return std::pair{static_cast<std::uint64_t>(size), static_cast<std::int64_t>(time.time_since_epoch().count())};
}

// The item of a list (pending conversions, remembered failures) that is about the key.
template <class List>
auto find_key(List& list, std::uint64_t key) {
  return std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.key == key; });
}

}  // namespace

std::uint8_t AssetImage::texel_byte(std::uint32_t x, std::uint32_t y) const {
  const std::size_t i = static_cast<std::size_t>(y) * width + x;
  switch (texels.index()) {
    case 0:
      return std::get<0>(texels)[i];
    case 1:
      return std::get<1>(texels)[i][0];
    default: {
      const float r = std::clamp(std::get<2>(texels)[i][0], 0.0f, 1.0f) * 255.0f;
      return static_cast<std::uint8_t>(std::min(r, 255.0f));
    }
  }
}

// Colour texels come back as stored, with red, green and blue already multiplied by alpha.
std::array<float, 4> AssetImage::texel_rgba(std::uint32_t x, std::uint32_t y) const {
  const std::size_t i = static_cast<std::size_t>(y) * width + x;
  switch (texels.index()) {
    case 0: {
      const float v = std::get<0>(texels)[i] * kInv255;
      return {v, v, v, 1.0f};
    }
    case 1: {
      const auto& t = std::get<1>(texels)[i];
      return {t[0] * kInv255, t[1] * kInv255, t[2] * kInv255, t[3] * kInv255};
    }
    default:
      return std::get<2>(texels)[i];
  }
}

SharedAssetImage decode_asset_image(const AssetEntry& asset, const PersistentFile& file) {
  if (asset.kind == AssetKind::Toml) return nullptr;
  const bool hdr = asset.kind == AssetKind::HdrImage;
  std::optional<LoadedImage> decoded = decode_file(file, !hdr);
  if (!decoded) return nullptr;
  const std::size_t n = static_cast<std::size_t>(decoded->width) * decoded->height;

  auto image = std::make_shared<AssetImage>();
  switch (asset.kind) {
    case AssetKind::GrayscaleImage: {
      AssetImage::GrayTexels out(n);
      for (std::size_t i = 0; i < n; ++i) {
        const auto t = decoded->texel8(i);
        // The weights add up to 1, so white stays at 255 and the min below only catches float
        // rounding. Alpha plays no part. Pure red gives 76.245, stored as 76.
        const float l = 0.299f * t[0] + 0.587f * t[1] + 0.114f * t[2];
        out[i] = static_cast<std::uint8_t>(std::min(255.0f, l));
      }
      image->texels = std::move(out);
      break;
    }
    case AssetKind::ColorImage: {
      AssetImage::ColorTexels out(n);
      for (std::size_t i = 0; i < n; ++i) {
        const auto t = decoded->texel8(i);
        const unsigned a = t[3];
        // Multiplies colour by alpha; adding 127 rounds to the nearest value. Alpha 128 and colour
        // 101 give 12928, which plain division would cut to 50 and this makes 51.
        out[i] = {static_cast<std::uint8_t>((a * t[0] + 127) / 255), static_cast<std::uint8_t>((a * t[1] + 127) / 255),
                  static_cast<std::uint8_t>((a * t[2] + 127) / 255), t[3]};
      }
      image->texels = std::move(out);
      break;
    }
    default: {
      AssetImage::HdrTexels out(n);
      for (std::size_t i = 0; i < n; ++i) {
        const Vec4 p = decoded->texel(i);
        // The file's alpha is dropped and HDR texels are made opaque.
        out[i] = {p.x, p.y, p.z, 1.0f};
      }
      image->texels = std::move(out);
      break;
    }
  }
  image->source = asset;
  image->width = decoded->width;
  image->height = decoded->height;
  image->aspect = static_cast<float>(decoded->width) / static_cast<float>(decoded->height);
  return image;
}

struct AssetCache::Pending {
  std::uint64_t key = 0;
  Stamp stamp;
  // A future from std::async waits in its destructor, so destroying a pending item blocks until
  // its conversion ends.
  std::future<SharedAssetImage> image;
};

AssetCache::AssetCache() = default;
AssetCache::AssetCache(AssetCache&&) noexcept = default;
AssetCache& AssetCache::operator=(AssetCache&&) noexcept = default;
AssetCache::~AssetCache() = default;

bool AssetCache::converting() const { return !pending_.empty(); }

SharedAssetImage AssetCache::cached(std::uint64_t key) const {
  auto entries = entries_.borrow();
  for (const Entry& e : *entries) {
    if (e.key == key) return e.image;
  }
  return nullptr;
}

// Two empty stamps are equal, so a failed embedded source stays failed. A different stamp means
// the file has changed: the failure is forgotten and the caller may try again.
bool AssetCache::failed_before(std::uint64_t key, const Stamp& stamp) {
  const auto failed = find_key(failures_, key);
  if (failed == failures_.end()) return false;
  if (failed->stamp == stamp) return true;
  failures_.erase(failed);
  return false;
}

SharedAssetImage AssetCache::keep(std::uint64_t key, const Stamp& stamp, SharedAssetImage image) {
  if (!image) {
    // The oldest failure makes room, and its file may then be decoded again.
    if (failures_.size() >= kCapacity) failures_.erase(failures_.begin());
    failures_.push_back(Failure{key, stamp});
    return nullptr;
  }
  auto entries = entries_.try_borrow_mut();
  // Someone holds the entries: the caller still gets its image, but it is not cached.
  if (!entries) return image;
  for (const Entry& e : **entries) {
    // The image stored first wins, so callers go on sharing one copy.
    if (e.key == key) return e.image;
  }
  // Drops the entry added first, however recently it was used. Holders of its shared image keep it
  // alive.
  if ((*entries)->size() >= kCapacity) (*entries)->erase((*entries)->begin());
  (*entries)->push_back(Entry{nullptr, image, key});
  return image;
}

SharedAssetImage AssetCache::get_or_load(const AssetEntry& asset, const PersistentFile& file) {
  if (SharedAssetImage image = cached(asset.key)) return image;
  const auto running = find_key(pending_, asset.key);
  if (running != pending_.end()) {
    // Taken off the list before get(), which waits for the thread if it is still converting.
    Pending done = std::move(*running);
    pending_.erase(running);
    return keep(done.key, done.stamp, done.image.get());
  }
  // Read before decoding: if the file is rewritten meanwhile, the stamp no longer matches and a
  // failure is retried.
  const Stamp stamp = file_stamp(file);
  if (failed_before(asset.key, stamp)) return nullptr;
  return keep(asset.key, stamp, decode_asset_image(asset, file));
}

SharedAssetImage AssetCache::request(const AssetEntry& asset, const PersistentFile& file) {
  if (SharedAssetImage image = cached(asset.key)) return image;
  if (find_key(pending_, asset.key) != pending_.end()) {
    // The conversion may just have finished, so results are gathered before looking again; null
    // means still running, failed or not yet storable.
    collect_finished();
    return cached(asset.key);
  }
  const Stamp stamp = file_stamp(file);
  if (failed_before(asset.key, stamp)) return nullptr;
  std::future<SharedAssetImage> image;
  try {
    // The lambda holds its own copies, because the thread can outlive the caller's references.
    image = std::async(std::launch::async, [asset, file] { return decode_asset_image(asset, file); });
  } catch (const std::system_error&) {
    return keep(asset.key, stamp, decode_asset_image(asset, file));  // no thread to be had: convert here
  }
  pending_.push_back(Pending{asset.key, stamp, std::move(image)});
  return nullptr;
}

bool AssetCache::collect_finished() {
  // While the entries are borrowed a finished image could not be cached and would be converted
  // again: it waits in the list for the next frame.
  if (!entries_.try_borrow_mut()) return false;
  // The borrow tested above has already ended, so keep can take its own.
  bool arrived = false;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // A zero wait just polls, so a running conversion does not hold up the caller.
    if (it->image.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    Pending done = std::move(*it);
    it = pending_.erase(it);
    keep(done.key, done.stamp, done.image.get());
    // Set for a failed conversion as well, not just for a new image.
    arrived = true;
  }
  return arrived;
}

// Null for an unknown key and also for an entry that has no texture yet.
SharedTexture AssetCache::texture_of(std::uint64_t key) const {
  auto entries = entries_.borrow();
  for (const Entry& e : *entries) {
    if (e.key == key) return e.texture;
  }
  return nullptr;
}

}  // namespace orvel
