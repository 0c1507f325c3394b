#include "scene_images.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "../image/decoded_image.h"
#include "base/siphash.h"
#include "dedadida/fbx/fbx_import.h"
#include "dedadida/image_load.h"
#include "dedadida/import_budget.h"

namespace orvel {

namespace {

// Why an image whose decode failed gives none.
std::string failure_reason(std::span<const std::uint8_t> bytes, const image::ImageSize& asked,
                           const ImportBudget* budget) {
  using Bound = image::ImageSize::Bound;
  switch (asked.refused_by) {
    case Bound::Allowance:
      if (budget) return budget->image_refusal(asked.bytes);
      [[fallthrough]];
    case Bound::Image:
      return fmt::format("it is too large: {} x {} pixels need {}, more than the {} one image may take", asked.width,
                         asked.height, format_byte_count(asked.bytes), format_byte_count(asked.limit));
    case Bound::Pixels:
      return fmt::format("it is too large: {} x {} pixels, more than the {} one image may have", asked.width,
                         asked.height, asked.limit);
    case Bound::None: break;
  }
  if (auto name = image::unsupported_format_name(bytes)) return fmt::format("{} images are not supported", *name);
  return "its bytes could not be decoded";
}

}  // namespace

SceneImages::SceneImages(std::vector<LoadedImage>& textures, ImportBudget* budget)
    : textures_(textures), budget_(budget) {}

SceneImages::Key SceneImages::key_of(std::span<const std::uint8_t> bytes, SceneImageForm form) {
  // Two independent 64-bit hashes and the length name the content.
  SipHasher13 second(0x6f7276656c2d696dull, 0x616765732d6b6579ull);
  second.write(bytes.data(), bytes.size());
  return Key{siphash13(bytes.data(), bytes.size()), second.finish(), bytes.size(), form};
}

SceneImages::Ahead* SceneImages::ahead_of(std::span<const std::uint8_t> bytes, SceneImageForm form) {
  for (Ahead& a : ahead_)
    if (a.bytes.data() == bytes.data() && a.bytes.size() == bytes.size() && a.form == form) return &a;
  return nullptr;
}

Result<std::size_t, std::string> SceneImages::add(std::span<const std::uint8_t> bytes, std::string name,
                                                  SceneImageForm form) {
  // An image decoded ahead is taken out of the list here, whatever becomes of it: its bytes
  // may be released after this call, and their address may then hold others.
  std::optional<Ahead> ahead;
  if (Ahead* found = ahead_of(bytes, form)) {
    ahead = std::move(*found);
    ahead_.erase(ahead_.begin() + (found - ahead_.data()));
  }
  const Key key = ahead ? ahead->key : key_of(bytes, form);
  if (auto seen = seen_.find(key); seen != seen_.end()) return seen->second;
  // Decoded ahead within a larger allowance: the same image as a decode here when every size
  // its decoder asked about fits in what is left now.
  const std::uint64_t left = budget_ ? budget_->image_bytes_left() : UINT64_MAX;
  bool room = false;
  try {
    textures_.reserve(textures_.size() + 1);
    room = true;
  } catch (const std::bad_alloc&) {
  }
  if (room && ahead && ahead->image && ahead->largest_asked <= left) {
    LoadedImage image = std::move(*ahead->image);
    image.name = std::move(name);
    const std::uint64_t kept = image.stored_bytes();
    Result<std::size_t, std::string> outcome = Err{std::string()};
    if (budget_ && !budget_->charge_image(kept)) {
      outcome = Err{budget_->image_refusal(kept)};
    } else {
      textures_.push_back(std::move(image));
      outcome = textures_.size() - 1;
    }
    seen_.emplace(key, outcome);
    return outcome;
  }
  // Decoded here in order, as if nothing had been decoded ahead: the images still held ahead
  // are let go, so that this one and those after it meet the memory an in-order import would.
  if (ahead)
    for (Ahead& a : ahead_) a.image.reset();
  auto outcome = decode(bytes, std::move(name), form);
  seen_.emplace(key, outcome);
  return outcome;
}

void SceneImages::decode_ahead(std::span<const std::span<const std::uint8_t>> images, SceneImageForm form) {
  const std::size_t first = ahead_.size();
  for (const auto bytes : images)
    if (!ahead_of(bytes, form)) ahead_.push_back({bytes, form, {}, std::nullopt, 0});
  const std::span<Ahead> fresh = std::span(ahead_).subspan(first);
  // One image gains nothing from other threads, and starting them costs a short import dearly.
  if (fresh.size() < 2) {
    ahead_.erase(ahead_.begin() + static_cast<std::ptrdiff_t>(first), ahead_.end());
    return;
  }
  tbb::parallel_for(std::size_t{0}, fresh.size(), [&](std::size_t i) { fresh[i].key = key_of(fresh[i].bytes, form); });
  // Each content once; the first of its copies decodes it.
  std::vector<Ahead*> distinct;
  for (Ahead& a : fresh) {
    const bool repeat = std::any_of(distinct.begin(), distinct.end(), [&](const Ahead* d) { return d->key == a.key; });
    if (!repeat && !seen_.contains(a.key)) distinct.push_back(&a);
  }
  if (distinct.size() < 2) {
    ahead_.erase(ahead_.begin() + static_cast<std::ptrdiff_t>(first), ahead_.end());
    return;
  }
  // Together they take no more than what is left for images: each decodes within its share,
  // and one that needs more is decoded again in order.
  const std::uint64_t share = (budget_ ? budget_->image_bytes_left() : UINT64_MAX) / distinct.size();
  const auto decode_all = [&](std::span<Ahead* const> group) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, group.size(), 1), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) {
        Ahead& a = *group[i];
        const image::DecodeAllowance allowance(share);
        try {
          auto image = a.form == SceneImageForm::Rgba8 ? decode_embedded_image(a.bytes, std::string())
                                                       : decode_texture_image(a.bytes, std::string());
          if (image && !allowance.refused()) a.image = std::move(*image);
        } catch (...) {
          // Decoded again in order, where the failure is reported as it always was.
        }
        a.largest_asked = allowance.largest_asked();
      }
    });
  };
  // Images whose decoding holds far more than their pixels (a progressive JPEG keeps every
  // coefficient) go first, the largest working memory first while little is held, in groups
  // that keep what is held (the pixels decoded so far and what the group's decodes hold)
  // within 1.4 times the pixels of all the images, or one at a time when even one needs more:
  // with the decoders' own buffers the import stays within 1.5 times, about what an in-order
  // import holds at its end. The other images follow.
  std::vector<std::optional<image::DecodeFootprint>> footprints(distinct.size());
  std::uint64_t total = 0;
  bool any_heavy = false;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    footprints[i] = image::decode_footprint(distinct[i]->bytes);
    if (!footprints[i]) continue;
    total += footprints[i]->pixels;
    any_heavy |= footprints[i]->working != 0;
  }
  if (!any_heavy) return decode_all(distinct);
  std::vector<std::size_t> heavy, light;
  for (std::size_t i = 0; i < distinct.size(); ++i)
    (footprints[i] && footprints[i]->working != 0 ? heavy : light).push_back(i);
  std::stable_sort(heavy.begin(), heavy.end(),
                   [&](std::size_t a, std::size_t b) { return footprints[a]->working > footprints[b]->working; });
  const std::uint64_t cap = total + total / 5 * 2;
  std::uint64_t held = 0;
  std::vector<Ahead*> group;
  for (std::size_t next = 0; next < heavy.size();) {
    group.clear();
    std::uint64_t holding = held, decoded = 0;
    for (; next < heavy.size(); ++next) {
      const image::DecodeFootprint& f = *footprints[heavy[next]];
      if (!group.empty() && holding + f.pixels + f.working > cap) break;
      holding += f.pixels + f.working;
      decoded += f.pixels;
      group.push_back(distinct[heavy[next]]);
    }
    decode_all(group);
    held += decoded;
  }
  group.clear();
  for (std::size_t i : light) group.push_back(distinct[i]);
  decode_all(group);
}

Result<std::size_t, std::string> SceneImages::decode(std::span<const std::uint8_t> bytes, std::string name,
                                                     SceneImageForm form) {
  const image::DecodeAllowance allowance(budget_ ? budget_->image_bytes_left() : UINT64_MAX);
  try {
    auto image = form == SceneImageForm::Rgba8 ? decode_embedded_image(bytes, std::move(name))
                                               : decode_texture_image(bytes, std::move(name));
    if (!image) return Err{failure_reason(bytes, allowance.last(), budget_)};
    const std::uint64_t kept = image->stored_bytes();
    if (budget_ && !budget_->charge_image(kept)) return Err{budget_->image_refusal(kept)};
    textures_.push_back(std::move(*image));
    return textures_.size() - 1;
  } catch (const std::bad_alloc&) {
    const image::ImageSize& asked = allowance.last();
    if (asked.width == 0) return Err{std::string("there was not enough memory to decode it")};
    return Err{fmt::format("there was not enough memory for its {} x {} pixels ({})", asked.width, asked.height,
                           format_byte_count(asked.bytes))};
  }
}

}  // namespace orvel
