#include "toolkit/text_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/console.h"
#include "base/fatal.h"

namespace orvel {
namespace {

constexpr std::uint32_t kFallbackWidth = 8;
constexpr std::uint32_t kFallbackHeight = 12;
constexpr std::uint32_t kMaxSide = 32768;

std::uint64_t isqrt(std::uint64_t v) {
  std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

bool same_position(const CachedGlyph& a, const CachedGlyph& b) {
  if (a.has_position && b.has_position) return a.position == b.position;
  return !a.has_position && !b.has_position;
}

// The atlas's pixels and the GPU texture of the same size made from them.
void report_memory(std::uint32_t width, std::uint32_t height) {
  write_stdout(fmt::format("[memory] text atlases: {:.1f} MB\n", 2.0 * width * height / 1e6));
}

}  // namespace

TextAtlas::TextAtlas() : pixels_(std::size_t(kInitialSize) * kInitialSize, 0) {
  report_memory(width_, height_);
  const std::optional<AtlasPosition> at = insert_glyph(kFallbackWidth, kFallbackHeight);
  if (!at) fatal("initial fallback fits");
  for (std::uint32_t row = 0; row < kFallbackHeight; ++row) {
    std::uint8_t* p = pixels_.data() + std::size_t(at->y + row) * width_ + at->x;
    if (row == 0 || row == kFallbackHeight - 1) {
      std::memset(p, 255, kFallbackWidth);
    } else {
      p[0] = 255;
      p[kFallbackWidth - 1] = 255;
    }
  }
  fallback_.has_position = 1;
  fallback_.position = std::uint32_t(at->x) | std::uint32_t(at->y) << 16;
  fallback_.width = kFallbackWidth;
  fallback_.height = kFallbackHeight;
  fallback_.left = 0;
  fallback_.top = -static_cast<std::int16_t>(kFallbackHeight);
}

std::optional<std::size_t> TextAtlas::choose_shelf(std::uint32_t w, std::uint32_t t) const {
  std::optional<std::size_t> best;
  std::uint32_t best_waste = 0;
  for (std::size_t i = 0; i < shelves_.size(); ++i) {
    const AtlasShelf& s = shelves_[i];
    if (width_ - s.cursor < w) continue;
    const std::uint32_t diff = t > s.nominal_height ? t - s.nominal_height : s.nominal_height - t;
    if (diff > s.nominal_height / 4) continue;
    std::uint32_t waste;
    if (t <= s.height) {
      waste = s.height - t;
    } else if (i + 1 == shelves_.size() && s.y + t <= height_) {
      waste = t - s.height;
    } else {
      continue;
    }
    if (!best || waste < best_waste) {
      best = i;
      best_waste = waste;
      if (waste == 0) break;
    }
  }
  return best;
}

void TextAtlas::mark_dirty(std::size_t index, std::uint32_t x) {
  AtlasShelf& s = shelves_[index];
  if (s.dirty) {
    s.dirty_end = s.cursor;
  } else {
    s.dirty = 1;
    s.dirty_start = x;
    s.dirty_end = s.cursor;
    dirty_shelves_.push_back(index);
  }
}

std::optional<AtlasPosition> TextAtlas::insert_glyph(std::uint32_t w, std::uint32_t h) {
  if (w >= kMaxSide || h >= kMaxSide || w > max_dimension_ || h > max_dimension_) {
    return std::nullopt;
  }
  const std::uint32_t t = h + (h & 1);
  for (;;) {
    if (const std::optional<std::size_t> i = choose_shelf(w, t)) {
      AtlasShelf& s = shelves_[*i];
      s.height = std::max(s.height, t);
      const std::uint32_t x = s.cursor;
      s.cursor += w;
      mark_dirty(*i, x);
      return AtlasPosition{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(s.y)};
    }
    const std::uint32_t y = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
    if (w <= width_ && y <= height_ && t <= height_ - y) {
      shelves_.push_back(AtlasShelf{0, 0, 0, y, t, t, w});
      mark_dirty(shelves_.size() - 1, 0);
      return AtlasPosition{0, static_cast<std::uint16_t>(y)};
    }
    if (!grow()) return std::nullopt;
  }
}

bool TextAtlas::grow() {
  if (width_ == max_dimension_ && height_ == max_dimension_) return false;
  if (width_ <= height_ && width_ < max_dimension_) {
    const std::uint32_t old_w = width_;
    width_ = std::min(width_ * 2, max_dimension_);
    pixels_.resize(std::size_t(width_) * height_, 0);
    // Re-stride from the last row to the first so no row overwrites one not yet moved.
    for (std::uint32_t row = height_; row-- > 0;) {
      std::uint8_t* dst = pixels_.data() + std::size_t(row) * width_;
      std::memmove(dst, pixels_.data() + std::size_t(row) * old_w, old_w);
      std::memset(dst + old_w, 0, width_ - old_w);
    }
  } else if (height_ < max_dimension_) {
    height_ = std::min(height_ * 2, max_dimension_);
    pixels_.resize(std::size_t(width_) * height_, 0);
  } else {
    return false;  // the height is at the limit and the width cannot grow
  }
  report_memory(width_, height_);
  return true;
}

const CachedGlyph* TextAtlas::find_glyph(const GlyphKey& key) const {
  auto it = glyph_cache_.find(key);
  return it == glyph_cache_.end() ? nullptr : &it->second;
}

void TextAtlas::insert_cached_glyph(const GlyphKey& key, const CachedGlyph& glyph) {
  glyph_cache_.emplace(key, glyph);
}

void TextAtlas::retain_font(const std::shared_ptr<const FontSet>& font) {
  fonts_.emplace(font->identity(), font);
}

void TextAtlas::apply_device_limits(std::uint32_t max_texture_dimension,
                                    std::uint64_t max_buffer_size) {
  const std::uint64_t r = isqrt(max_buffer_size) & ~std::uint64_t(255);
  std::uint64_t m = std::min<std::uint64_t>({max_texture_dimension, r, kMaxSide});
  m &= ~std::uint64_t(1);
  if (m < std::max(width_, height_)) {
    fatal("replacement GPU limits cannot accommodate the existing text atlas");
  }
  if (m > max_dimension_) {
    std::erase_if(glyph_cache_, [&](const auto& entry) { return same_position(entry.second, fallback_); });
  }
  max_dimension_ = static_cast<std::uint32_t>(m);
  limits_applied_ = true;
}

std::vector<AtlasRect> TextAtlas::take_pending_uploads(bool whole_atlas) {
  std::vector<AtlasRect> rects;
  if (whole_atlas) rects.push_back(AtlasRect{0, 0, width_, height_});
  for (std::uint64_t index : dirty_shelves_) {
    AtlasShelf& s = shelves_[index];
    if (!whole_atlas) {
      if (!s.dirty) fatal("pending shelf has dirty pixels");
      rects.push_back(AtlasRect{s.dirty_start, s.y, s.dirty_end - s.dirty_start, s.height});
    }
    s.dirty = 0;
  }
  dirty_shelves_.clear();
  return rects;
}

std::uint32_t TextAtlas::upload_pitch(std::uint32_t w) { return ((w - 1) & ~0xFFu) + 256; }

std::uint64_t TextAtlas::staging_buffer_size(std::uint64_t needed, std::uint64_t max_buffer_size) {
  std::uint64_t size = 1;
  while (size < needed && size < (1ull << 63)) size <<= 1;
  return std::min(size, max_buffer_size);
}

std::uint64_t TextAtlas::stage_rows(const AtlasRect& rect, std::span<std::uint8_t> staging) const {
  const std::uint64_t pitch = rect.width == 0 ? 0 : upload_pitch(rect.width);
  const std::uint64_t size = pitch * rect.height;
  if (size == 0) fatal("atlas upload rectangle is nonempty");
  if (std::uint64_t(rect.x) + rect.width > width_ || std::uint64_t(rect.y) + rect.height > height_) {
    fatal("atlas upload rectangle lies inside the atlas");
  }
  if (staging.size() < size) fatal("atlas staging holds the upload rectangle");
  for (std::uint32_t r = 0; r < rect.height; ++r) {
    std::memcpy(staging.data() + r * pitch, pixels_.data() + std::size_t(rect.y + r) * width_ + rect.x,
                rect.width);
  }
  return size;
}

}  // namespace orvel
