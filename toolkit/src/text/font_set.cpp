/*
 * Opens one face of a font file with HarfBuzz and serves its metrics, character lookup and glyph
 * outlines. Both factories wrap their bytes in a blob and differ in who owns them; create() then
 * checks the face, reads its tables, picks the vertical metrics and freezes the HarfBuzz objects.
 * Later calls only read, and outlines come back in font units.
 */
#include "toolkit/font_set.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>

#include "base/fatal.h"

namespace orvel {
namespace {

// A table's bytes, or an empty view when the face lacks it.
class TableBytes {
 public:
  // Holds a blob reference that the destructor gives back, which is why copying is deleted: two
  // owners would release it twice.
  TableBytes(hb_face_t* face, hb_tag_t tag) : blob_(hb_face_reference_table(face, tag)) {
    unsigned len = 0;
    data_ = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(blob_, &len));
    size_ = len;
  }
  ~TableBytes() { hb_blob_destroy(blob_); }
  TableBytes(const TableBytes&) = delete;
  TableBytes& operator=(const TableBytes&) = delete;

  bool has(std::size_t offset, std::size_t n) const { return data_ && offset + n <= size_; }
  // Font tables are big-endian: bytes 03 E8 read as 1000. A read outside the table gives 0, so a
  // missing table looks like one full of zeros.
  std::uint16_t u16(std::size_t offset) const {
    if (!has(offset, 2)) return 0;
    return static_cast<std::uint16_t>(data_[offset] << 8 | data_[offset + 1]);
  }
  std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }

 private:
  hb_blob_t* blob_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A missing hhea table leaves zeros, which select_vertical_metrics takes as absent values. OS/2 is
// read all or nothing, so a table that is too short leaves os2_present untouched.
RawFontMetrics read_raw_metrics(hb_face_t* face) {
  RawFontMetrics raw;
  TableBytes hhea(face, HB_TAG('h', 'h', 'e', 'a'));
  raw.hhea_ascender = hhea.i16(4);
  raw.hhea_descender = hhea.i16(6);
  raw.hhea_line_gap = hhea.i16(8);
  TableBytes os2(face, HB_TAG('O', 'S', '/', '2'));
  // Version 0 tables end at usWinDescent (offset 76, 2 bytes).
  if (os2.has(0, 78)) {
    raw.os2_present = true;
    raw.os2_version = os2.u16(0);
    raw.fs_selection = os2.u16(62);
    raw.typo_ascender = os2.i16(68);
    raw.typo_descender = os2.i16(70);
    raw.typo_line_gap = os2.i16(72);
    raw.win_ascent = os2.u16(74);
    raw.win_descent = os2.u16(76);
  }
  return raw;
}

FontBox read_head_box(hb_face_t* face) {
  TableBytes head(face, HB_TAG('h', 'e', 'a', 'd'));
  return FontBox{head.i16(36), head.i16(38), head.i16(40), head.i16(42)};
}

// Carries the destination through HarfBuzz's untyped data pointer to the callbacks below, which
// forward each path command unchanged.
struct OutlineSink {
  GlyphOutline* out;
};

void sink_move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  static_cast<OutlineSink*>(data)->out->move_to(x, y);
}
void sink_line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  static_cast<OutlineSink*>(data)->out->line_to(x, y);
}
void sink_quad_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x,
                  float y, void*) {
  static_cast<OutlineSink*>(data)->out->quad_to(cx, cy, x, y);
}
void sink_cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y,
                   float c2x, float c2y, float x, float y, void*) {
  static_cast<OutlineSink*>(data)->out->cubic_to(c1x, c1y, c2x, c2y, x, y);
}
void sink_close(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  static_cast<OutlineSink*>(data)->out->close();
}

// Built on first use, with thread-safe initialization, then shared by every outline request for
// the rest of the process.
hb_draw_funcs_t* outline_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, sink_move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, sink_line_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, sink_quad_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, sink_cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, sink_close, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// HarfBuzz calls this when the last reference to the blob is gone, which may be long after
// from_bytes returned.
void free_owned_bytes(void* user) { delete static_cast<std::vector<std::uint8_t>*>(user); }

}  // namespace

// Covers control points too, so it can exceed the drawn curve: a quadratic from (0, 0) by (50,
// 100) to (100, 0) peaks at 50 but reports y_max 100. With no points the arguments stay unchanged.
bool GlyphOutline::control_box(float& x_min, float& y_min, float& x_max, float& y_max) const {
  if (points.empty()) return false;
  x_min = x_max = points[0].x;
  y_min = y_max = points[0].y;
  for (const Point& p : points) {
    x_min = std::min(x_min, p.x);
    x_max = std::max(x_max, p.x);
    y_min = std::min(y_min, p.y);
    y_max = std::max(y_max, p.y);
  }
  return true;
}

VerticalMetrics select_vertical_metrics(const RawFontMetrics& raw) {
  constexpr std::uint16_t kUseTypoMetrics = 1u << 7;
  // From OS/2 version 4 on, this bit asks for the typographic values, which then win over hhea
  // even when they are zero.
  if (raw.os2_present && raw.os2_version >= 4 && (raw.fs_selection & kUseTypoMetrics)) {
    return {raw.typo_ascender, raw.typo_descender, raw.typo_line_gap};
  }
  VerticalMetrics m;
  // Ascender and descender fall back separately, with zero meaning absent. The win descent counts
  // downward as a positive number, so it is negated to match the other two.
  m.ascender = raw.hhea_ascender != 0   ? raw.hhea_ascender
               : raw.typo_ascender != 0 ? raw.typo_ascender
                                        : static_cast<std::int32_t>(raw.win_ascent);
  m.descender = raw.hhea_descender != 0   ? raw.hhea_descender
                : raw.typo_descender != 0 ? raw.typo_descender
                                          : -static_cast<std::int32_t>(raw.win_descent);
  // The hhea gap is used only when both hhea values were. With hhea 0 / -200 and typo 900 / -250,
  // the result is 900 / -200 with the typo gap.
  if (raw.hhea_ascender != 0 && raw.hhea_descender != 0) {
    m.line_gap = raw.hhea_line_gap;
  } else if (raw.typo_ascender != 0 || raw.typo_descender != 0) {
    m.line_gap = raw.typo_line_gap;
  }
  return m;
}

Result<std::shared_ptr<const FontSet>, FontError> FontSet::from_static(
    std::span<const std::uint8_t> bytes, unsigned face_index) {
  // Nothing is copied and no release callback is given, so the bytes must outlive the set and all
  // uses of it. The length is capped because HarfBuzz takes an unsigned int.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(std::min<std::size_t>(bytes.size(), UINT32_MAX)),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  return create(blob, face_index);
}

Result<std::shared_ptr<const FontSet>, FontError> FontSet::from_bytes(
    std::vector<std::uint8_t> bytes, unsigned face_index) {
  // Moved to the heap so that the data keeps its address for as long as the blob lives;
  // free_owned_bytes deletes it.
  auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(owned->data()),
                                   static_cast<unsigned>(std::min<std::size_t>(owned->size(), UINT32_MAX)),
                                   HB_MEMORY_MODE_READONLY, owned, free_owned_bytes);
  return create(blob, face_index);
}

Result<std::shared_ptr<const FontSet>, FontError> FontSet::create(hb_blob_t* blob,
                                                                 unsigned face_index) {
  const unsigned faces = hb_face_count(blob);
  // Takes over the caller's blob reference, so this path must release it as well. Data with no
  // recognizable face counts zero faces and ends here even for index 0.
  if (face_index >= faces) {
    hb_blob_destroy(blob);
    return Err{FontError::FaceMissing};
  }
  hb_face_t* face = hb_face_create(blob, face_index);
  hb_blob_destroy(blob);  // the face keeps its own reference
  std::shared_ptr<FontSet> set(new FontSet());
  // Stored at once, so that the early return below frees the face through the destructor.
  set->face_ = face;
  set->glyph_count_ = hb_face_get_glyph_count(face);
  TableBytes head(face, HB_TAG('h', 'e', 'a', 'd'));
  set->units_per_em_ = head.u16(18);
  // A missing head table reads as zero units per em, which would later be a divisor in
  // compute_font_scale.
  if (set->glyph_count_ == 0 || set->units_per_em_ == 0) return Err{FontError::FaceUnusable};
  set->bbox_ = read_head_box(face);
  set->raw_ = read_raw_metrics(face);
  set->metrics_ = select_vertical_metrics(set->raw_);
  hb_face_make_immutable(face);
  set->font_ = hb_font_create(face);
  // One HarfBuzz unit now equals one font unit, so outlines need no conversion before the caller's
  // own scaling.
  hb_font_set_scale(set->font_, set->units_per_em_, set->units_per_em_);
  hb_font_make_immutable(set->font_);
  return std::shared_ptr<const FontSet>(std::move(set));
}

FontSet::~FontSet() {
  if (font_) hb_font_destroy(font_);
  if (face_) hb_face_destroy(face_);
}

std::uint16_t FontSet::glyph_for(char32_t c) const {
  hb_codepoint_t glyph = 0;
  // Glyph 0 is the font's missing-glyph shape; it also stands for ids that do not fit 16 bits.
  if (!hb_font_get_nominal_glyph(font_, c, &glyph) || glyph > 0xFFFF) return 0;
  return static_cast<std::uint16_t>(glyph);
}

bool FontSet::glyph_outline(std::uint16_t glyph_id, GlyphOutline& out) const {
  // Cleared first, so a false return never leaves an earlier glyph behind. False covers both an id
  // out of range and a glyph with nothing to draw, such as a space.
  out.clear();
  if (glyph_id >= glyph_count_) return false;
  OutlineSink sink{&out};
  hb_font_get_glyph_shape(font_, glyph_id, outline_funcs(), &sink);
  return !out.empty();
}

std::shared_ptr<const FontSet> load_embedded_font_set() {
  auto set = FontSet::from_static(embedded_font_collection(), 0);
  if (!set) fatal("embedded font collection cannot be parsed");
  return std::move(set).value();
}

}  // namespace orvel
