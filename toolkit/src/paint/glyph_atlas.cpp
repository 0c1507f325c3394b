/*
 * Turns SVG icon sheets into small alpha bitmaps, each with a fixed cell in one atlas. The sheets
 * are parsed into maps from font name to document and element ids, with small and large icons kept
 * apart. GlyphAtlas looks up a name of the form font::element in one of these maps, draws it on
 * first request and returns the stored entry afterwards; the entry's number decides its cell. The
 * fallback drawing is made first, so it holds cell 0.
 */
#include "toolkit/glyph_atlas.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/fatal.h"
#include "base/rounding.h"

namespace orvel {
namespace {

void collect_ids(xmlNode* node, std::set<std::string, std::less<>>& out) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // xmlGetProp returns a copy that the caller owns, hence the xmlFree once the text is in the
    // set.
    if (xmlChar* id = xmlGetProp(n, reinterpret_cast<const xmlChar*>("id"))) {
      out.emplace(reinterpret_cast<const char*>(id));
      xmlFree(id);
    }
    collect_ids(n->children, out);
  }
}

std::set<std::string, std::less<>> element_ids(const std::string& svg) {
  std::set<std::string, std::less<>> ids;
  // No network and no entity expansion: the sheets are plain documents.
  xmlDoc* doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // A sheet that does not parse gives no ids, so none of its icons will be found.
  if (!doc) return ids;
  collect_ids(xmlDocGetRootElement(doc), ids);
  xmlFreeDoc(doc);
  return ids;
}

struct Surface {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  explicit Surface(int size) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
    // cairo reports failure through a status, not a null surface. cr stays null in that case and
    // ok() is false.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
    cr = cairo_create(surface);
  }
  ~Surface() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
  bool ok() const { return cr && cairo_status(cr) == CAIRO_STATUS_SUCCESS; }
  std::vector<std::uint8_t> alpha(int size) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> out(std::size_t(size) * size);
    // Rows are copied one at a time because cairo pads them: at a width of 18 the A8 stride is 20
    // bytes.
    for (int y = 0; y < size; ++y) std::memcpy(&out[std::size_t(y) * size], data + std::size_t(y) * stride, size);
    return out;
  }
};

}  // namespace

IconFontMap parse_icon_fonts(const std::vector<IconFontSource>& sources) {
  IconFontMap map;
  for (const IconFontSource& source : sources) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(source.svg.data()), source.svg.size(), &error);
    if (!handle) {
      eprint_line("Failed to parse icon font {}: {}", source.name,
                  error ? error->message : "unknown error");
      if (error) g_error_free(error);
      continue;
    }
    IconFontTree tree;
    tree.document = std::shared_ptr<void>(handle, [](void* h) { g_object_unref(h); });
    tree.identifiers = element_ids(source.svg);
    // Of two sources with the same name, the later one wins.
    map.insert_or_assign(source.name, std::move(tree));
  }
  return map;
}

std::shared_ptr<const IconFonts> IconFonts::from_sources(const std::vector<IconFontSource>& sources) {
  std::vector<IconFontSource> small, large;
  for (const IconFontSource& s : sources) (s.large ? large : small).push_back(s);
  auto fonts = std::make_shared<IconFonts>();
  fonts->small = parse_icon_fonts(small);
  fonts->large = parse_icon_fonts(large);
  return fonts;
}

bool IconFonts::contains(std::string_view name, bool large_class) const {
  // ui::close splits into font ui and id close; a name without the separator is never found.
  const std::size_t sep = name.find("::");
  if (sep == std::string_view::npos) return false;
  const IconFontMap& map = large_class ? large : small;
  auto it = map.find(name.substr(0, sep));
  return it != map.end() && it->second.identifiers.count(name.substr(sep + 2)) != 0;
}

GlyphAtlas::GlyphAtlas(std::shared_ptr<const IconFonts> fonts, bool large_cells,
                       std::uint8_t cell_scale, float display_scale)
    : icon_fonts(std::move(fonts)), large(large_cells), scale(cell_scale) {
  // icon_size is in 1/256 px, so 4096 stands for 16 px and 6144 for 24. With scale 2 a small icon
  // gets icon_size 8192, or 32 px, and a display_scale of 1.5 makes glyph_size 48.
  const std::int64_t base = large ? 6144 : 4096;
  icon_size = static_cast<std::int32_t>((base * round_to<std::int64_t>(float(scale) * 256.0f)) >> 8);
  glyph_size = static_cast<std::uint16_t>(round_to<std::int16_t>(display_scale * float(icon_size) / 256.0f));
  if (glyph_size == 0) fatal("attempt to divide by zero");
  cells_per_row = static_cast<std::uint16_t>(2048 / glyph_size);
  // Catches a glyph wider than the 2048 px row, where cells_per_row comes out as 0.
  if (std::uint32_t(cells_per_row) * glyph_size < glyph_size) {
    fatal("assertion failed: max_texture_px_horizontal >= glyph_size");
  }
  const IconEntry& fallback = get_or_rasterize(kFallbackName);
  if (!fallback.has_position) fatal("fallback icon must have atlas position");
  fallback_position = fallback.position;
}

std::uint32_t GlyphAtlas::texture_height() const {
  // Rounds up to full rows, with at least two: at 42 cells a row, 85 entries need 3 rows.
  const std::size_t rows = cells_per_row ? (entries.size() + cells_per_row - 1) / cells_per_row : 0;
  return static_cast<std::uint32_t>(std::max<std::size_t>(rows, 2) * glyph_size);
}

const IconEntry& GlyphAtlas::get_or_rasterize(std::string_view name) {
  // An icon that could not be drawn is stored too, with an empty bitmap and its own cell, so the
  // failure is logged once and not on each request.
  if (auto it = index.find(std::string(name)); it != index.end()) return entries[it->second];
  const std::size_t i = entries.size();
  const int k = glyph_size;
  IconEntry entry;
  entry.width = glyph_size;
  entry.height = glyph_size;
  if (name == kFallbackName) {
    Surface image(k);
    if (!image.ok()) {
      eprint_line("Failed to create pixmap for fallback icon");
    } else {
      // The stroke is centred on its path, so insetting by half its width keeps the frame inside
      // the cell: k = 48 gives a width of 3 and an inset of 1.5.
      const double sw = std::ceil(0.05 * k), h = sw / 2.0;
      cairo_t* cr = image.cr;
      cairo_set_line_width(cr, sw);
      cairo_set_miter_limit(cr, 4.0);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
      cairo_move_to(cr, h, h);
      cairo_line_to(cr, k - h, h);
      cairo_line_to(cr, k - h, k - h);
      cairo_line_to(cr, h, k - h);
      cairo_close_path(cr);
      cairo_move_to(cr, h, h);
      cairo_line_to(cr, k - h, k - h);
      cairo_move_to(cr, k - h, h);
      cairo_line_to(cr, h, k - h);
      cairo_stroke(cr);
      entry.bitmap = image.alpha(k);
    }
  } else {
    const IconFontTree* tree = nullptr;
    std::string element_id;
    if (const std::size_t sep = name.find("::"); sep != std::string_view::npos) {
      const IconFontMap& map = large ? icon_fonts->large : icon_fonts->small;
      auto it = map.find(name.substr(0, sep));
      element_id = std::string(name.substr(sep + 2));
      if (it != map.end() && it->second.identifiers.count(element_id)) tree = &it->second;
    }
    if (!tree) {
      eprint_line("Icon font tree not found for icon: {}", name);
    } else {
      Surface image(k);
      auto* handle = static_cast<RsvgHandle*>(tree->document.get());
      const std::string ref = "#" + element_id;
      double doc_w = 0, doc_h = 0;
      rsvg_handle_get_intrinsic_size_in_pixels(handle, &doc_w, &doc_h);
      const RsvgRectangle viewport{0, 0, doc_w, doc_h};
      RsvgRectangle ink{}, logical{};
      if (!image.ok()) {
        eprint_line("Failed to create pixmap for icon: {}", name);
      } else if (!rsvg_handle_get_geometry_for_layer(handle, ref.c_str(), &viewport, &ink, &logical,
                                                     nullptr) ||
                 ink.width == 0 || ink.height == 0) {
        eprint_line("Icon has zero size: {}", name);
      } else {
        const double c = large ? 24.0 : 16.0;
        // Finds the icon's cell on the sheet's grid of c units. With c = 16, ink starting at x
        // 34.5 rounds to 2 cells, so the origin is 32. Ink has to start less than half a cell in,
        // or the next cell is taken.
        const double ox = round_half_away(ink.x / c) * c, oy = round_half_away(ink.y / c) * c;
        const double s = k / c * 1.000001;
        cairo_scale(image.cr, s, s);
        cairo_translate(image.cr, -ox, -oy);
        rsvg_handle_render_layer(handle, image.cr, ref.c_str(), &viewport, nullptr);
        entry.bitmap = image.alpha(k);
      }
    }
  }
  entry.has_position = true;
  // x goes in the low half and y in the high half. Entry 43 at 42 cells a row and 48 px sits in
  // column 1, row 1, giving 48 in both halves.
  entry.position = std::uint32_t((i % cells_per_row) * glyph_size) |
                   std::uint32_t((i / cells_per_row) * glyph_size) << 16;
  entries.push_back(std::move(entry));
  index.emplace(std::string(name), i);
  dirty = true;
  return entries.back();
}

// Positions handed out earlier no longer hold afterwards, because cells are given out again from 0
// in the order icons are requested.
void GlyphAtlas::release() {
  texture = {};
  texture_size = {};
  staging_buffer = {};
  staging_size = 0;
  entries.clear();
  index.clear();
  dirty = true;
  // The fallback drawing goes back into the first cell, where drawing code expects it.
  get_or_rasterize(kFallbackName);
}

}  // namespace orvel
