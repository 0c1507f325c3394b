#include "toolkit/text_layout.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "base/rounding.h"
#include "base/utf8.h"

namespace orvel {
namespace {

// Below this many bytes a text is laid out on the calling thread: handing hard lines to the
// pool costs more than shaping a few short ones.
constexpr std::size_t kParallelLayoutBytes = 4096;

// Per-thread shaper buffer and ICU iterators: creating them per call costs more than the
// shaping of a short label.
struct ThreadTools {
  hb_buffer_t* buffer = hb_buffer_create();
  UBreakIterator* line_breaks = nullptr;
  UBreakIterator* graphemes = nullptr;

  ThreadTools() {
    UErrorCode status = U_ZERO_ERROR;
    line_breaks = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_FAILURE(status)) fatal("line break iterator unavailable");
    status = U_ZERO_ERROR;
    graphemes = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) fatal("grapheme break iterator unavailable");
  }
  ~ThreadTools() {
    hb_buffer_destroy(buffer);
    ubrk_close(line_breaks);
    ubrk_close(graphemes);
  }
  ThreadTools(const ThreadTools&) = delete;
  ThreadTools& operator=(const ThreadTools&) = delete;
};

ThreadTools& tools() {
  thread_local ThreadTools t;
  return t;
}

// Runs the iterator over `text` and reports each boundary > 0 through `to_byte`. The
// iterator is detached from the text before the text is closed.
template <class Map, class F>
void run_boundaries(UBreakIterator* iter, UText* text, UErrorCode status, Map&& to_byte, F&& f) {
  ubrk_setUText(iter, text, &status);
  if (U_SUCCESS(status)) {
    for (int32_t pos = ubrk_first(iter); pos != UBRK_DONE; pos = ubrk_next(iter)) {
      if (pos > 0) f(to_byte(pos));
    }
  }
  status = U_ZERO_ERROR;
  UText* empty = utext_openUTF8(nullptr, "", 0, &status);
  ubrk_setUText(iter, empty, &status);
  utext_close(empty);
  utext_close(text);
}

// Positions of the breaks (or grapheme boundaries) of UTF-8 bytes, as byte offsets > 0.
// Ill-formed bytes are handed to the iterator as layout reads them, one U+FFFD per
// ill-formed subpart, so every boundary lies between characters of layout.
template <class F>
void for_each_boundary(UBreakIterator* iter, std::string_view bytes, F&& f) {
  UErrorCode status = U_ZERO_ERROR;
  if (is_valid_utf8(bytes)) {
    UText* text = utext_openUTF8(nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), &status);
    run_boundaries(iter, text, status, [](int32_t pos) { return static_cast<std::uint64_t>(pos); }, f);
    return;
  }
  std::u16string units;
  std::vector<std::uint64_t> unit_byte;  // byte offset of each UTF-16 unit, then bytes.size()
  units.reserve(bytes.size());
  unit_byte.reserve(bytes.size() + 1);
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t at = pos;
    const char32_t c = decode_utf8(bytes, pos).value_or(U'\uFFFD');
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      unit_byte.push_back(at);
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
    unit_byte.push_back(at);
  }
  unit_byte.push_back(bytes.size());
  UText* text = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(units.data()),
                                 static_cast<int64_t>(units.size()), &status);
  run_boundaries(iter, text, status, [&](int32_t pos) { return unit_byte[static_cast<std::size_t>(pos)]; }, f);
}

// Whether byte i of `text` begins a character as layout reads the text: a well-formed
// sequence or one ill-formed subpart. Only a byte that is not a continuation byte, at
// most three bytes back, can begin a character reaching over i.
bool starts_character(std::string_view text, std::uint64_t i) {
  if (i >= text.size()) return i == text.size();
  if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return true;
  const std::uint64_t lowest = i >= 3 ? i - 3 : 0;
  for (std::uint64_t j = i; j-- > lowest;) {
    if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
      std::size_t pos = j;
      decode_utf8(text, pos);
      return pos <= i;
    }
  }
  return true;  // a stray continuation byte is a character of its own
}

bool is_dropped(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
bool is_blank_byte(char b) { return b == ' ' || b == '\t'; }

struct BidiDeleter {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiDeleter>;

// Paragraph separators inside one hard line stay in the paragraph: treat them as segment
// separators, which the line rules reset to the paragraph level all the same.
UCharDirection one_paragraph_class(const void*, UChar32 c) {
  return u_charDirection(c) == U_BLOCK_SEPARATOR ? U_SEGMENT_SEPARATOR
                                                  : static_cast<UCharDirection>(u_getIntPropertyMaxValue(UCHAR_BIDI_CLASS) + 1);
}

// A hard line decoded once: code points with their byte offsets, and the bidi paragraph.
struct Paragraph {
  std::string_view bytes;
  std::vector<char32_t> cps;
  std::vector<std::uint32_t> cp_byte;  // byte offset of each code point, then bytes.size()
  bool needs_bidi = false;
  std::vector<std::uint32_t> u16_byte;  // byte offset of each UTF-16 unit, then bytes.size()
  std::vector<std::int32_t> byte_u16;   // UTF-16 index at each code point's byte offset
  std::u16string u16;
  BidiPtr para;
  BidiPtr line;

  explicit Paragraph(std::string_view text) : bytes(text) {
    std::size_t pos = 0;
    cps.reserve(bytes.size());
    cp_byte.reserve(bytes.size() + 1);
    while (pos < bytes.size()) {
      const std::size_t at = pos;
      const auto lead = static_cast<unsigned char>(bytes[pos]);
      if (lead < 0x80) {  // ASCII decodes to itself
        cps.push_back(lead);
        ++pos;
      } else {
        cps.push_back(decode_utf8(bytes, pos).value_or(U'\uFFFD'));
      }
      cp_byte.push_back(static_cast<std::uint32_t>(at));
    }
    cp_byte.push_back(static_cast<std::uint32_t>(bytes.size()));
    for (char32_t c : cps) {
      if (c < 0x80) continue;  // no ASCII character is right-to-left or an embedding
      const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
      switch (d) {
        case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_ARABIC_NUMBER:
        case U_LEFT_TO_RIGHT_EMBEDDING: case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_LEFT_TO_RIGHT_OVERRIDE: case U_RIGHT_TO_LEFT_OVERRIDE:
        case U_LEFT_TO_RIGHT_ISOLATE: case U_RIGHT_TO_LEFT_ISOLATE: case U_FIRST_STRONG_ISOLATE:
          needs_bidi = true;
          break;
        default:
          break;
      }
    }
    if (needs_bidi) build_bidi();
  }

  void build_bidi() {
    byte_u16.assign(bytes.size() + 1, 0);
    for (std::size_t i = 0; i < cps.size(); ++i) {
      byte_u16[cp_byte[i]] = static_cast<std::int32_t>(u16.size());
      const char32_t c = cps[i];
      if (c >= 0x10000) {
        u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        u16_byte.push_back(cp_byte[i]);
        u16_byte.push_back(cp_byte[i]);
      } else {
        u16.push_back(static_cast<char16_t>(c));
        u16_byte.push_back(cp_byte[i]);
      }
    }
    byte_u16[bytes.size()] = static_cast<std::int32_t>(u16.size());
    u16_byte.push_back(static_cast<std::uint32_t>(bytes.size()));

    UErrorCode status = U_ZERO_ERROR;
    para.reset(ubidi_open());
    line.reset(ubidi_open());
    UBiDiClassCallback* old_fn = nullptr;
    const void* old_ctx = nullptr;
    ubidi_setClassCallback(para.get(), one_paragraph_class, nullptr, &old_fn, &old_ctx, &status);
    ubidi_setPara(para.get(), reinterpret_cast<const UChar*>(u16.data()),
                  static_cast<int32_t>(u16.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status)) needs_bidi = false;  // cannot happen for valid UTF-16; stay LTR
  }

  std::size_t cp_index_at(std::uint64_t byte) const {
    return static_cast<std::size_t>(
        std::lower_bound(cp_byte.begin(), cp_byte.end() - 1, static_cast<std::uint32_t>(byte)) -
        cp_byte.begin());
  }
};

struct ShapedRange {
  std::vector<ShapedGlyph> glyphs;
  std::vector<GlyphCluster> clusters;
  double width = 0.0;
  // Per glyph, HarfBuzz's advance and offset (font units); per cluster, its first glyph and
  // whether the text may be cut before it without shaping again. Only wrapping reads these.
  std::vector<std::int32_t> advances, offsets;
  std::vector<std::uint32_t> cluster_glyph;
  std::vector<std::uint8_t> safe_before;
  bool for_wrapping = false;  // whether the four arrays above are filled
};

// Whether the font shapes text of script `b` exactly as text of script `a`: both take
// HarfBuzz's default shaper and the font gives the same lookups to every feature shaping
// turns on by itself. Such neighbours are shaped in one call. Answers are kept per face.
bool shapes_alike(hb_font_t* font, hb_script_t a, hb_script_t b) {
  if (a == b) return true;
  auto plain = [](hb_script_t s) {
    return s == HB_SCRIPT_LATIN || s == HB_SCRIPT_HAN || s == HB_SCRIPT_HIRAGANA || s == HB_SCRIPT_KATAKANA;
  };
  if (!plain(a) || !plain(b)) return false;
  struct Entry {
    hb_face_t* face;
    hb_script_t a, b;
    bool alike;
  };
  thread_local std::vector<Entry> known;
  hb_face_t* face = hb_font_get_face(font);
  for (const Entry& e : known) {
    if (e.face == face && e.a == a && e.b == b) return e.alike;
  }
  static const hb_tag_t features[] = {
      HB_TAG('a', 'b', 'v', 'm'), HB_TAG('b', 'l', 'w', 'm'), HB_TAG('c', 'a', 'l', 't'), HB_TAG('c', 'c', 'm', 'p'),
      HB_TAG('c', 'l', 'i', 'g'), HB_TAG('c', 'u', 'r', 's'), HB_TAG('d', 'i', 's', 't'), HB_TAG('k', 'e', 'r', 'n'),
      HB_TAG('l', 'i', 'g', 'a'), HB_TAG('l', 'o', 'c', 'l'), HB_TAG('l', 't', 'r', 'a'), HB_TAG('l', 't', 'r', 'm'),
      HB_TAG('m', 'a', 'r', 'k'), HB_TAG('m', 'k', 'm', 'k'), HB_TAG('r', 'c', 'l', 't'), HB_TAG('r', 'l', 'i', 'g'),
      HB_TAG('r', 'v', 'r', 'n'), HB_TAG('f', 'r', 'a', 'c'), HB_TAG('n', 'u', 'm', 'r'), HB_TAG('d', 'n', 'o', 'm'),
      HB_TAG_NONE};
  auto lookups = [&](hb_script_t s, hb_tag_t table, hb_set_t* out) {
    hb_tag_t tags[4];
    unsigned count = 3;
    hb_ot_tags_from_script_and_language(s, HB_LANGUAGE_INVALID, &count, tags, nullptr, nullptr);
    tags[count] = HB_TAG_NONE;
    hb_ot_layout_collect_lookups(face, table, tags, nullptr, features, out);
  };
  bool alike = true;
  for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    hb_set_t* x = hb_set_create();
    hb_set_t* y = hb_set_create();
    lookups(a, table, x);
    lookups(b, table, y);
    alike = alike && hb_set_is_equal(x, y);
    hb_set_destroy(x);
    hb_set_destroy(y);
  }
  known.push_back(Entry{face, a, b, alike});
  return alike;
}

// ASCII letters are Latin and the rest of ASCII is Common; answered without a table lookup.
hb_script_t script_of(hb_unicode_funcs_t* ufuncs, char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
  return hb_unicode_script(ufuncs, c);
}

std::vector<ScriptRun> script_runs(const Paragraph& p, std::size_t i0, std::size_t i1) {
  std::vector<ScriptRun> runs;
  if (i0 >= i1) return runs;
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  ScriptRun cur{p.cp_byte[i0], 0, HB_SCRIPT_COMMON};
  bool fixed = false;
  for (std::size_t i = i0; i < i1; ++i) {
    const hb_script_t s = script_of(ufuncs, p.cps[i]);
    if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) continue;
    if (!fixed) {
      cur.script = s;
      fixed = true;
    } else if (s != cur.script) {
      cur.end = p.cp_byte[i];
      runs.push_back(cur);
      cur = ScriptRun{p.cp_byte[i], 0, static_cast<std::uint32_t>(s)};
    }
  }
  cur.end = p.cp_byte[i1];
  runs.push_back(cur);
  return runs;
}

// The script runs of [i0, i1) with neighbours the font shapes alike joined; each joined run
// keeps its first script.
std::vector<ScriptRun> shaping_runs(const Paragraph& p, hb_font_t* font, std::size_t i0, std::size_t i1) {
  std::vector<ScriptRun> runs = script_runs(p, i0, i1);
  std::size_t kept = 0;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (shapes_alike(font, static_cast<hb_script_t>(runs[kept].script), static_cast<hb_script_t>(runs[i].script))) {
      runs[kept].end = runs[i].end;
    } else {
      runs[++kept] = runs[i];
    }
  }
  if (!runs.empty()) runs.resize(kept + 1);
  return runs;
}

void shape_run(const Paragraph& p, const FontSet& font, double scale, std::uint64_t r0,
               std::uint64_t r1, bool rtl, ShapedRange& out) {
  std::vector<ScriptRun> runs = shaping_runs(p, font.shaping_font(), p.cp_index_at(r0), p.cp_index_at(r1));
  if (rtl) std::reverse(runs.begin(), runs.end());
  hb_buffer_t* buf = tools().buffer;
  for (const ScriptRun& run : runs) {
    hb_buffer_clear_contents(buf);
    hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
    const std::size_t i1 = p.cp_index_at(run.end);
    for (std::size_t i = p.cp_index_at(run.start); i < i1; ++i) {
      if (!is_dropped(p.cps[i])) hb_buffer_add(buf, p.cps[i], p.cp_byte[i]);
    }
    if (hb_buffer_get_length(buf) == 0) continue;
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, static_cast<hb_script_t>(run.script));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font.shaping_font(), buf, nullptr, 0);

    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
    for (unsigned g = 0; g < n;) {
      const std::uint32_t cluster = info[g].cluster;
      unsigned g_end = g;
      while (g_end < n && info[g_end].cluster == cluster) ++g_end;
      std::uint64_t end;
      if (!rtl) {
        end = g_end < n ? info[g_end].cluster : run.end;
      } else {
        end = g > 0 ? info[g - 1].cluster : run.end;
      }
      const double pen_before = out.width;
      if (out.for_wrapping) {
        out.cluster_glyph.push_back(static_cast<std::uint32_t>(out.glyphs.size()));
        // Runs are shaped apart, so a run's first cluster is always a safe cut.
        out.safe_before.push_back(g == 0 || !(hb_glyph_info_get_glyph_flags(&info[g]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK));
      }
      for (unsigned k = g; k < g_end; ++k) {
        out.glyphs.push_back(ShapedGlyph{out.width + pos[k].x_offset * scale,
                                         -(pos[k].y_offset * scale),
                                         static_cast<std::uint16_t>(info[k].codepoint)});
        if (out.for_wrapping) {
          out.advances.push_back(pos[k].x_advance);
          out.offsets.push_back(pos[k].x_offset);
        }
        out.width += pos[k].x_advance * scale;
      }
      out.clusters.push_back(
          GlyphCluster{cluster, end, pen_before, out.width - pen_before, rtl});
      g = g_end;
    }
  }
}

ShapedRange shape_range(Paragraph& p, const FontSet& font, double scale, std::uint64_t a,
                        std::uint64_t b, bool for_wrapping = false) {
  ShapedRange out;
  out.for_wrapping = for_wrapping;
  if (a >= b) return out;
  // Most text has about a glyph and a cluster per code point: size once rather than regrow.
  const std::size_t cps = p.cp_index_at(b) - p.cp_index_at(a);
  out.glyphs.reserve(cps);
  out.clusters.reserve(cps);
  if (for_wrapping) {
    out.advances.reserve(cps), out.offsets.reserve(cps);
    out.cluster_glyph.reserve(cps), out.safe_before.reserve(cps);
  }
  if (!p.needs_bidi) {
    shape_run(p, font, scale, a, b, false, out);
  } else {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t ua = p.byte_u16[a];
    ubidi_setLine(p.para.get(), ua, p.byte_u16[b], p.line.get(), &status);
    if (U_FAILURE(status)) fatal("bidi line outside its paragraph");
    const std::int32_t runs = ubidi_countRuns(p.line.get(), &status);
    for (std::int32_t i = 0; i < runs; ++i) {
      std::int32_t start = 0, length = 0;
      const UBiDiDirection dir = ubidi_getVisualRun(p.line.get(), i, &start, &length);
      shape_run(p, font, scale, p.u16_byte[ua + start], p.u16_byte[ua + start + length],
                dir == UBIDI_RTL, out);
    }
  }
  // Left-to-right shaping gives the clusters in order already; sorting would only copy them.
  auto by_start = [](const GlyphCluster& x, const GlyphCluster& y) { return x.start < y.start; };
  if (!std::is_sorted(out.clusters.begin(), out.clusters.end(), by_start)) {
    std::stable_sort(out.clusters.begin(), out.clusters.end(), by_start);
  }
  return out;
}

class LayoutBuilder {
 public:
  LayoutBuilder(const FontScale& font) {
    layout_.font = font.font;
    layout_.font_size = font.font_size;
    layout_.display_scale = font.display_scale;
    layout_.physical_scale = font.physical_scale;
    layout_.scale = font.scale;
    layout_.ascent = font.ascent;
    layout_.line_height = font.line_height;
  }

  // Adds the shaping of [a, b) of the hard line at byte `offset`, ending at `e`.
  void emit(ShapedRange&& shaped, std::uint64_t offset, std::uint64_t a, std::uint64_t e) {
    TextLine line;
    for (GlyphCluster& c : shaped.clusters) {
      c.start += offset;
      c.end += offset;
    }
    line.start = offset + a;
    line.end = offset + e;
    line.width = shaped.width;
    line.baseline = y_ + layout_.ascent / 256.0;
    y_ += layout_.line_height / 256.0;
    layout_.height = y_;
    line.first_glyph = layout_.glyph_count;
    layout_.glyph_count += shaped.glyphs.size();
    layout_.width = std::max(layout_.width, line.width);
    for (const ShapedGlyph& g : shaped.glyphs) {
      layout_.min_glyph_y = std::min(layout_.min_glyph_y, g.y);
      layout_.max_glyph_y = std::max(layout_.max_glyph_y, g.y);
    }
    line.glyphs = std::move(shaped.glyphs);
    line.clusters = std::move(shaped.clusters);
    layout_.lines.push_back(std::move(line));
  }

  TextLayout finish() { return std::move(layout_); }

 private:
  TextLayout layout_;
  double y_ = 0.0;
};

// A row laid out but not yet placed: its shaping, the hard line's byte offset, and the row's
// range [a, e) within the hard line.
struct PendingRow {
  ShapedRange shaped;
  std::uint64_t offset = 0, a = 0, e = 0;
};

bool is_blank_cluster(std::string_view line, const GlyphCluster& c) {
  if (c.start >= c.end) return false;
  for (std::uint64_t i = c.start; i < c.end; ++i) {
    if (!is_blank_byte(line[i])) return false;
  }
  return true;
}

// The row [a, b) cut out of the paragraph's shaping, where that gives what shaping the row
// would: left-to-right text, cut where HarfBuzz says no glyph reaches across, and the row split
// into the same script runs. Positions are summed again from the row's start so that they
// match a fresh shaping bit for bit.
bool slice_row(const Paragraph& p, hb_font_t* font, const ShapedRange& whole,
               const std::vector<ScriptRun>& runs, double scale, std::uint64_t a, std::uint64_t b, ShapedRange& out) {
  if (p.needs_bidi || a >= b || !whole.for_wrapping) return false;
  const std::vector<GlyphCluster>& cl = whole.clusters;
  auto first = std::lower_bound(cl.begin(), cl.end(), a,
                                [](const GlyphCluster& c, std::uint64_t v) { return c.start < v; });
  if (first == cl.end()) return false;
  const std::size_t c0 = static_cast<std::size_t>(first - cl.begin());
  std::size_t c1 = c0;
  while (c1 < cl.size() && cl[c1].end <= b) ++c1;
  if (c1 == c0 || cl[c1 - 1].end != b) return false;
  if (c0 > 0 && !whole.safe_before[c0]) return false;
  if (c1 < cl.size() && !whole.safe_before[c1]) return false;
  // The row's own script runs must be the paragraph's, cut at a and b.
  const std::vector<ScriptRun> own = shaping_runs(p, font, p.cp_index_at(a), p.cp_index_at(b));
  std::size_t k = 0;
  while (k < runs.size() && runs[k].end <= a) ++k;
  for (const ScriptRun& r : own) {
    if (k >= runs.size() || runs[k].script != r.script) return false;
    if (r.end != std::min<std::uint64_t>(runs[k].end, b)) return false;
    ++k;
  }
  const std::uint32_t g0 = whole.cluster_glyph[c0];
  const std::uint32_t g1 = c1 < cl.size() ? whole.cluster_glyph[c1] : static_cast<std::uint32_t>(whole.glyphs.size());
  out.glyphs.reserve(g1 - g0);
  out.clusters.reserve(c1 - c0);
  for (std::size_t c = c0; c < c1; ++c) {
    const std::uint32_t ge = c + 1 < cl.size() ? whole.cluster_glyph[c + 1] : static_cast<std::uint32_t>(whole.glyphs.size());
    const double pen_before = out.width;
    for (std::uint32_t g = whole.cluster_glyph[c]; g < ge; ++g) {
      out.glyphs.push_back(ShapedGlyph{out.width + whole.offsets[g] * scale, whole.glyphs[g].y, whole.glyphs[g].glyph_id});
      out.width += whole.advances[g] * scale;
    }
    out.clusters.push_back(GlyphCluster{cl[c].start, cl[c].end, pen_before, out.width - pen_before, false});
  }
  return true;
}

void wrap_line(Paragraph& p, const FontSet& font, double scale, const ShapedRange& whole,
               double max_width, std::uint64_t offset, std::vector<PendingRow>& rows) {
  const std::vector<GlyphCluster>& clusters = whole.clusters;
  const std::uint64_t n = p.bytes.size();

  std::vector<std::uint64_t> ends;
  ends.reserve(clusters.size());
  for (const GlyphCluster& c : clusters) ends.push_back(c.end);
  std::vector<std::uint64_t> sorted_ends = ends;
  std::sort(sorted_ends.begin(), sorted_ends.end());
  std::vector<std::uint64_t> breaks;
  for_each_boundary(tools().line_breaks, p.bytes, [&](std::uint64_t pos) {
    if (std::binary_search(sorted_ends.begin(), sorted_ends.end(), pos)) breaks.push_back(pos);
  });
  // Largest break <= limit that is > floor, if any.
  auto last_break = [&](std::uint64_t floor, std::uint64_t limit, bool inclusive,
                        std::uint64_t& found) {
    auto it = inclusive ? std::upper_bound(breaks.begin(), breaks.end(), limit)
                        : std::lower_bound(breaks.begin(), breaks.end(), limit);
    if (it == breaks.begin()) return false;
    --it;
    if (*it <= floor) return false;
    found = *it;
    return true;
  };

  const std::vector<ScriptRun> runs =
      p.needs_bidi ? std::vector<ScriptRun>{} : shaping_runs(p, font.shaping_font(), 0, p.cps.size());
  std::uint64_t row_start = 0;
  while (row_start < n) {
    const std::size_t f = static_cast<std::size_t>(
        std::upper_bound(ends.begin(), ends.end(), row_start) - ends.begin());
    std::uint64_t fit_end = n;
    if (f < clusters.size()) {
      double sum = clusters[f].advance;
      fit_end = clusters[f].end;
      for (std::size_t k = f + 1; k < clusters.size(); ++k) {
        if (sum + clusters[k].advance > max_width) break;
        sum += clusters[k].advance;
        fit_end = clusters[k].end;
      }
    }
    std::uint64_t row_end = fit_end;
    last_break(row_start, fit_end, true, row_end);

    ShapedRange measured;
    std::uint64_t trimmed_end;
    for (;;) {
      trimmed_end = row_end;
      while (trimmed_end > row_start && is_blank_byte(p.bytes[trimmed_end - 1])) --trimmed_end;
      measured = ShapedRange{};
      if (!slice_row(p, font.shaping_font(), whole, runs, scale, row_start, trimmed_end, measured)) {
        measured = shape_range(p, font, scale, row_start, trimmed_end);
      }
      if (measured.width <= max_width) break;
      if (f >= clusters.size() || clusters[f].end >= row_end) break;
      std::uint64_t shorter;
      if (last_break(row_start, row_end, false, shorter)) {
        row_end = shorter;
      } else {
        auto it = std::lower_bound(ends.begin(), ends.end(), row_end);
        row_end = *(it - 1);  // exists: cluster f ends before row_end
      }
    }

    std::uint64_t next_start = row_end;
    for (;;) {
      auto it = std::lower_bound(clusters.begin(), clusters.end(), next_start,
                                 [](const GlyphCluster& c, std::uint64_t v) { return c.start < v; });
      if (it == clusters.end() || it->start != next_start || !is_blank_cluster(p.bytes, *it)) break;
      next_start = it->end;
    }
    rows.push_back(PendingRow{std::move(measured), offset, row_start, next_start});
    row_start = next_start;
  }
}

}  // namespace

std::vector<ScriptRun> split_script_runs(std::string_view text, std::uint64_t start,
                                         std::uint64_t end) {
  const Paragraph p(text.substr(0, std::min<std::uint64_t>(end, text.size())));
  return script_runs(p, p.cp_index_at(start), p.cps.size());
}

TextLayout layout_text(const FontScale& font, std::string_view text, bool wrap, double max_width) {
  LayoutBuilder builder(font);
  const double w = max_width > 0.0 ? max_width : 0.0;
  // Hard lines: [offset, content end).
  std::vector<std::pair<std::size_t, std::size_t>> hard_lines;
  std::size_t offset = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', offset);
    const std::size_t piece_end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t content_end = piece_end;
    if (content_end > offset && text[content_end - 1] == '\r') --content_end;
    hard_lines.emplace_back(offset, content_end);
    if (lf == std::string_view::npos) break;
    offset = lf + 1;
  }

  auto lay_out = [&](std::size_t line, std::vector<PendingRow>& rows) {
    const auto [start, end] = hard_lines[line];
    Paragraph p(text.substr(start, end - start));
    ShapedRange whole = shape_range(p, *font.font, font.scale, 0, p.bytes.size(), wrap);
    if (wrap && !p.bytes.empty() && whole.width > w) {
      wrap_line(p, *font.font, font.scale, whole, w, start, rows);
    } else {
      rows.push_back(PendingRow{std::move(whole), start, 0, p.bytes.size()});
    }
  };
  auto place = [&](std::vector<PendingRow>& rows) {
    for (PendingRow& row : rows) builder.emit(std::move(row.shaped), row.offset, row.a, row.e);
  };

  // Hard lines are shaped and wrapped independently, so a long text is laid out on the pool;
  // the rows are placed in order afterwards, as they would be one after another.
  if (hard_lines.size() >= 2 && text.size() >= kParallelLayoutBytes) {
    std::vector<std::vector<PendingRow>> rows(hard_lines.size());
    // One line per task: a worker that loses its core holds up the layout by one line only.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, hard_lines.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t i = range.begin(); i != range.end(); ++i) lay_out(i, rows[i]);
        },
        tbb::simple_partitioner());
    for (std::vector<PendingRow>& line_rows : rows) place(line_rows);
  } else {
    std::vector<PendingRow> rows;
    for (std::size_t i = 0; i < hard_lines.size(); ++i) {
      rows.clear();
      lay_out(i, rows);
      place(rows);
    }
  }
  return builder.finish();
}

TextLayout shape_text_line(const FontScale& font, std::string_view text) {
  LayoutBuilder builder(font);
  Paragraph p(text);
  builder.emit(shape_range(p, *font.font, font.scale, 0, text.size()), 0, 0, text.size());
  return builder.finish();
}

std::int32_t measure_text_width(const FontScale& font, std::string_view text) {
  const TextLayout layout = layout_text(font, text, false, 0.0);
  return round_to<std::int32_t>(static_cast<float>(layout.width) * 256.0f);
}

std::vector<std::uint64_t> visible_grapheme_starts(std::string_view text, std::uint64_t start,
                                                   std::uint64_t end) {
  std::vector<std::uint64_t> out;
  end = std::min<std::uint64_t>(end, text.size());
  if (start >= end) return out;
  const std::string_view bytes = text.substr(start, end - start);
  std::uint64_t g_start = 0;
  for_each_boundary(tools().graphemes, bytes, [&](std::uint64_t g_end) {
    std::size_t pos = g_start;
    bool printable = false;
    while (pos < g_end) {
      const char32_t c = decode_utf8(bytes, pos).value_or(U'\uFFFD');
      if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) printable = true;
    }
    if (printable) out.push_back(start + g_start);
    g_start = g_end;
  });
  return out;
}

double caret_x_in_cluster(const GlyphCluster& cluster, std::string_view text,
                          std::uint64_t offset) {
  if (cluster.start > cluster.end || cluster.end > text.size() ||
      !starts_character(text, cluster.start) || !starts_character(text, cluster.end)) {
    fatal("cluster does not cover whole characters of the text");
  }
  const std::string_view bytes = text.substr(cluster.start, cluster.end - cluster.start);
  std::uint64_t kept = 0, before = 0, g_start = 0;
  for_each_boundary(tools().graphemes, bytes, [&](std::uint64_t g_end) {
    bool printable = false;
    std::size_t pos = g_start;
    while (pos < g_end) {
      const char32_t c = decode_utf8(bytes, pos).value_or(U'\uFFFD');
      if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) printable = true;
    }
    if (printable) {
      ++kept;
      if (cluster.start + g_end <= offset) ++before;
    }
    g_start = g_end;
  });
  const double f = static_cast<double>(before) / static_cast<double>(std::max<std::uint64_t>(kept, 1));
  return cluster.x + cluster.advance * (cluster.right_to_left ? 1.0 - f : f);
}

}  // namespace orvel
