#pragma once
// Icons from SVG sheets ("icon fonts") rasterised on first use into fixed-size cells of a
// single-channel atlas, one atlas per icon size.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "webgpu/handles.h"

namespace orvel {

// One icon sheet as the application hands it over.
struct IconFontSource {
  std::string svg;   // the SVG document's bytes
  std::string name;  // the namespace
  bool large = false;  // 24-unit cells instead of 16
};

// A parsed sheet: its render tree and the identifiers of its elements.
struct IconFontTree {
  std::shared_ptr<void> document;  // the SVG renderer's handle
  std::set<std::string, std::less<>> identifiers;
};

using IconFontMap = std::map<std::string, IconFontTree, std::less<>>;

// Parses each source; a sheet that does not parse is reported on standard error and
// skipped. A later source with the same name replaces an earlier one.
IconFontMap parse_icon_fonts(const std::vector<IconFontSource>& sources);

// The sheets of both size classes, shared by all atlases.
struct IconFonts {
  IconFontMap small;  // 16-unit cells
  IconFontMap large;  // 24-unit cells

  static std::shared_ptr<const IconFonts> from_sources(const std::vector<IconFontSource>& sources);
  // Whether "namespace::identifier" names an icon of the size class.
  bool contains(std::string_view name, bool large_class) const;
};

struct IconEntry {
  std::optional<std::vector<std::uint8_t>> bitmap;  // glyph_size², row-major, until uploaded
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool has_position = true;
  std::uint32_t position = 0;  // x low, y high 16 bits
};

class GlyphAtlas {
 public:
  static constexpr std::string_view kFallbackName = "__fallback__";

  // An atlas whose first cell holds the fallback drawing. Stops the program for a cell
  // size of 0 or above 2048 physical px.
  GlyphAtlas(std::shared_ptr<const IconFonts> icon_fonts, bool large, std::uint8_t scale,
             float display_scale);

  // The entry of an icon name, rasterised into a new cell on the first request.
  const IconEntry& get_or_rasterize(std::string_view name);

  // Drops every entry (after the GPU resources were released); sizes and fonts are kept.
  void release();

  std::vector<IconEntry> entries;
  std::unordered_map<std::string, std::size_t> index;
  std::shared_ptr<const IconFonts> icon_fonts;
  bool large = false;
  std::uint8_t scale = 1;
  std::int32_t icon_size = 0;     // 1/256 logical px
  std::uint16_t glyph_size = 0;   // cell size, physical px
  std::uint16_t cells_per_row = 0;
  std::uint32_t fallback_position = 0;
  bool dirty = false;

  static constexpr std::string_view kTextureLabel = "toolkit::core::resources::glyph_atlas::texture";
  static constexpr std::string_view kStagingLabel =
      "toolkit::core::resources::glyph_atlas::staging_buffer";
  webgpu::Texture texture;
  std::array<std::uint32_t, 2> texture_size{};
  webgpu::Buffer staging_buffer;
  std::uint64_t staging_size = 0;

  // Texture size the GPU side needs: cells_per_row × K wide, max(rows, 2) × K high.
  std::uint32_t texture_width() const { return std::uint32_t(cells_per_row) * glyph_size; }
  std::uint32_t texture_height() const;
};

}  // namespace orvel
