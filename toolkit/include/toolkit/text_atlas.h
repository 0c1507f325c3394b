#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "toolkit/font_set.h"

namespace orvel {

// One row band of the atlas; glyphs are packed edge to edge from the left.
struct AtlasShelf {
  std::uint32_t dirty = 0;        // 0 or 1
  std::uint32_t dirty_start = 0;  // changed columns since the last upload: [start, end)
  std::uint32_t dirty_end = 0;
  std::uint32_t y = 0;
  std::uint32_t height = 0;
  std::uint32_t nominal_height = 0;
  std::uint32_t cursor = 0;  // first free column
};

// A glyph at one physical size and quarter-pixel step.
struct GlyphKey {
  std::uint64_t font = 0;        // font set identity
  std::uint32_t glyph_step = 0;  // glyph id × 4 + quarter-pixel step
  std::uint32_t scale_bits = 0;  // bits of the physical scale (float)
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const noexcept {
    std::uint64_t h = k.font * 0x9E3779B97F4A7C15ull;
    h ^= (std::uint64_t(k.glyph_step) << 32 | k.scale_bits) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Where a glyph's bitmap lies in the atlas and how it sits on the baseline (y down).
struct CachedGlyph {
  std::uint16_t has_position = 0;
  std::uint32_t position = 0;  // x in the low, y in the high 16 bits
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t left = 0;
  std::int16_t top = 0;

  std::uint16_t x() const { return static_cast<std::uint16_t>(position & 0xFFFF); }
  std::uint16_t y() const { return static_cast<std::uint16_t>(position >> 16); }
};

struct AtlasPosition {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

// A rectangle of atlas pixels to copy to the GPU texture.
struct AtlasRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const AtlasRect&, const AtlasRect&) = default;
};

// Single-channel coverage atlas of all text glyphs, packed on shelves, growing by doubling
// up to a limit taken from the GPU device. Also holds the glyph cache and the fonts it
// refers to. UI thread only.
class TextAtlas {
 public:
  static constexpr std::uint32_t kInitialSize = 256;
  static constexpr std::uint32_t kInitialMaxDimension = 2048;

  // A 256 × 256 atlas holding the 8 × 12 fallback box at (0, 0).
  TextAtlas();

  // Reserves a w × h rectangle, growing the atlas when needed. Nothing when w or h is
  // 32768 or more, above the maximum dimension, or when the atlas is full at its maximum.
  // The caller writes the rectangle's bytes into pixels() with stride width().
  std::optional<AtlasPosition> insert_glyph(std::uint32_t w, std::uint32_t h);

  const CachedGlyph* find_glyph(const GlyphKey& key) const;
  void insert_cached_glyph(const GlyphKey& key, const CachedGlyph& glyph);
  // Keeps the font set alive while cached glyphs name its identity.
  void retain_font(const std::shared_ptr<const FontSet>& font);
  bool holds_font(std::uint64_t identity) const { return fonts_.count(identity) != 0; }
  std::size_t cached_glyph_count() const { return glyph_cache_.size(); }

  // Takes the device's maximum 2D texture dimension and buffer size as the new growth
  // limit. A larger limit drops the cached glyphs that fell back to the box, so they are
  // rasterised again. Stops the program when the limit is below the current size.
  void apply_device_limits(std::uint32_t max_texture_dimension, std::uint64_t max_buffer_size);
  bool limits_applied() const { return limits_applied_; }
  // After the GPU resources are released: the next device's limits must be applied.
  void forget_device_limits() { limits_applied_ = false; }

  // The rectangles the GPU copy needs, then clears the dirty state: the whole atlas when
  // the texture was (re)created, otherwise the changed columns of each dirty shelf at full
  // shelf height, in the order the shelves first changed.
  std::vector<AtlasRect> take_pending_uploads(bool whole_atlas);
  // Bytes per staged row for a rectangle w pixels wide (a multiple of 256).
  static std::uint32_t upload_pitch(std::uint32_t w);
  // Size of a new staging buffer for `needed` bytes: the next power of two, capped at the
  // device's maximum buffer size.
  static std::uint64_t staging_buffer_size(std::uint64_t needed, std::uint64_t max_buffer_size);
  // Copies the rectangle's rows into `staging`, row r at offset r × upload_pitch(width), and
  // returns the bytes used. `staging` must hold that many; an empty rectangle or one outside
  // the atlas stops the program.
  std::uint64_t stage_rows(const AtlasRect& rect, std::span<std::uint8_t> staging) const;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t max_dimension() const { return max_dimension_; }
  std::span<std::uint8_t> pixels() { return pixels_; }
  std::span<const std::uint8_t> pixels() const { return pixels_; }
  const std::vector<AtlasShelf>& shelves() const { return shelves_; }
  const std::vector<std::uint64_t>& dirty_shelves() const { return dirty_shelves_; }
  const CachedGlyph& fallback() const { return fallback_; }

 private:
  std::optional<std::size_t> choose_shelf(std::uint32_t w, std::uint32_t t) const;
  bool grow();
  void mark_dirty(std::size_t shelf, std::uint32_t x);

  std::vector<AtlasShelf> shelves_;
  std::vector<std::uint64_t> dirty_shelves_;
  std::vector<std::uint8_t> pixels_;
  std::uint32_t width_ = kInitialSize;
  std::uint32_t height_ = kInitialSize;
  std::uint32_t max_dimension_ = kInitialMaxDimension;
  std::unordered_map<GlyphKey, CachedGlyph, GlyphKeyHash> glyph_cache_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const FontSet>> fonts_;
  CachedGlyph fallback_;
  bool limits_applied_ = false;
};

}  // namespace orvel
