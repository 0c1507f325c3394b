// Lays out and rasterises a 1920 × 1080 screen of mixed Latin and CJK text, beside the same
// work done plainly in the same process: HarfBuzz + ICU line breaks + greedy wrap for layout,
// FreeType (unhinted, 8-bit) for rasterising.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "toolkit/font_set.h"
#include "toolkit/glyph_rasterizer.h"
#include "toolkit/text_glyphs.h"

namespace orvel {
namespace {

// Times text layout and glyph rasterising in the toolkit and, for comparison, the same kind of
// work done directly with HarfBuzz, ICU and FreeType. The layout benchmarks share the text built
// here and one font scale, and the raster benchmarks share a run of 500 consecutive glyph ids.
// Fonts, text and library objects are prepared before the timed loops. Each benchmark hands
// report() the glyph count of a single iteration, which makes their rates comparable.
std::string screen_text() {
  const char* pieces[] = {
      "The quick brown fox jumps over the lazy dog. ",
      "テクスチャを3Dモデルに直接ペイントします。",
      "Layers, brushes and masks keep every stroke editable. ",
      "图层、画笔和遮罩让每一笔都可以编辑。",
      "Export PNG, JPEG, TIFF or OpenEXR images; ",
      "ブラシの設定はインスペクターで変更できます。",
      "新建文档时可以选择纹理集的分辨率。",
  };
  std::string text;
  // The limit is in UTF-8 bytes and is tested before each piece, so the text ends on a whole piece
  // at or just past 9000 bytes. A line break follows every fifth piece; as there are seven pieces,
  // successive lines start with pieces 0, 5, 3, 1, 6, 4 and 2 before the pattern repeats.
  for (int i = 0; text.size() < 9000; ++i) {
    text += pieces[i % 7];
    if (i % 5 == 4) text += '\n';
  }
  return text;
}

constexpr double kScreenWidth = 1920.0;

// Expects glyphs per iteration, because the invariant rate flag multiplies by the iteration count
// before dividing by the time. For example, 500 glyphs over 200 iterations in 0.1 s gives
// 1,000,000 per second. Passing a running total would count the iterations twice.
void report(benchmark::State& state, std::uint64_t glyphs) {
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["glyphs_per_second"] =
      benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsIterationInvariantRate);
}

// Cold: a fresh atlas, so every distinct glyph is rasterised once.
void BM_LayoutAndRasteriseScreenCold(benchmark::State& state) {
  const FontScale font = compute_font_scale(load_embedded_font_set(), 14 * 256, 1.0f);
  const std::string text = screen_text();
  std::vector<PlacedGlyph> placed;
  std::uint64_t glyphs = 0;
  for (auto _ : state) {
    // Creating and destroying the atlas inside the loop is what keeps every iteration cold, so
    // both are part of the measured time.
    TextAtlas atlas;
    const TextLayout layout = layout_text(font, text, true, kScreenWidth);
    // Clearing keeps the capacity, so after the first iteration the vector seldom has to allocate.
    placed.clear();
    place_text_glyphs(atlas, layout, {.clip = TextClip{0, 0, 1920 * 256, 1080 * 256}}, placed);
    glyphs = layout.glyph_count;
    benchmark::DoNotOptimize(placed.data());
  }
  report(state, glyphs);
  state.counters["placed"] = static_cast<double>(placed.size());
}
BENCHMARK(BM_LayoutAndRasteriseScreenCold)->Unit(benchmark::kMillisecond);

// Warm: the glyphs are in the atlas already; layout and placement only.
void BM_LayoutAndPlaceScreenWarm(benchmark::State& state) {
  const FontScale font = compute_font_scale(load_embedded_font_set(), 14 * 256, 1.0f);
  const std::string text = screen_text();
  // Declared outside the loop so that glyphs stay cached between iterations. The first iteration
  // still fills it and is timed, but its share shrinks as the iteration count grows.
  TextAtlas atlas;
  std::vector<PlacedGlyph> placed;
  std::uint64_t glyphs = 0;
  for (auto _ : state) {
    const TextLayout layout = layout_text(font, text, true, kScreenWidth);
    placed.clear();
    place_text_glyphs(atlas, layout, {.clip = TextClip{0, 0, 1920 * 256, 1080 * 256}}, placed);
    glyphs = layout.glyph_count;
    benchmark::DoNotOptimize(placed.data());
  }
  report(state, glyphs);
}
BENCHMARK(BM_LayoutAndPlaceScreenWarm)->Unit(benchmark::kMillisecond);

// Rasterisation alone: distinct CJK glyphs at 14 px into a fresh atlas.
void BM_RasteriseGlyphs(benchmark::State& state) {
  const std::shared_ptr<const FontSet> font = load_embedded_font_set();
  // Pixels per font unit: an outline 1000 units high comes out 14 pixels high.
  const float scale = 14.0f / 1000.0f;
  // The loop walks glyph ids, not characters: it starts at this character's id and takes the 500
  // ids from there.
  const std::uint16_t first = font->glyph_for(U'一');
  for (auto _ : state) {
    TextAtlas atlas;
    for (std::uint16_t g = 0; g < 500; ++g) {
      benchmark::DoNotOptimize(cached_glyph(atlas, font, static_cast<std::uint16_t>(first + g), 0, scale));
    }
  }
  report(state, 500);
}
BENCHMARK(BM_RasteriseGlyphs)->Unit(benchmark::kMillisecond);

// Layout alone, wrapped to the screen width.
void BM_LayoutScreen(benchmark::State& state) {
  const FontScale font = compute_font_scale(load_embedded_font_set(), 14 * 256, 1.0f);
  const std::string text = screen_text();
  std::uint64_t glyphs = 0;
  for (auto _ : state) {
    const TextLayout layout = layout_text(font, text, true, kScreenWidth);
    glyphs = layout.glyph_count;
    benchmark::DoNotOptimize(layout.lines.data());
  }
  report(state, glyphs);
}
BENCHMARK(BM_LayoutScreen)->Unit(benchmark::kMillisecond);

// The peer: per hard line one hb_shape call, ICU line breaks, and a greedy wrap that cuts at
// the last break before the width runs out (rows are not shaped again).
void BM_LayoutScreenHarfBuzzIcu(benchmark::State& state) {
  const FontScale font = compute_font_scale(load_embedded_font_set(), 14 * 256, 1.0f);
  const std::string text = screen_text();
  // The font set lends this font, so unlike the buffer, the break iterator and the UText it is not
  // released at the end.
  hb_font_t* hb = font.font->shaping_font();
  const double scale = font.scale;
  hb_buffer_t* buf = hb_buffer_create();
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* breaks = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
  UText* utext = nullptr;
  std::vector<ShapedGlyph> out;
  std::vector<std::uint32_t> row_starts;
  std::vector<char> can_break;
  std::uint64_t glyphs = 0;
  for (auto _ : state) {
    out.clear();
    row_starts.clear();
    std::size_t offset = 0;
    for (;;) {
      const std::size_t lf = text.find('\n', offset);
      const std::string_view line(text.data() + offset, (lf == std::string::npos ? text.size() : lf) - offset);
      // After shaping, the buffer holds glyphs instead of characters, so it must be emptied before
      // the next line is added. Clearing also resets direction, script and language, which are
      // then guessed afresh for each line.
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf8(buf, line.data(), static_cast<int>(line.size()), 0, static_cast<int>(line.size()));
      hb_buffer_guess_segment_properties(buf);
      hb_shape(hb, buf, nullptr, 0);
      // Indexed by byte offset into the line, the same unit as HarfBuzz's cluster values for UTF-8
      // input. The extra entry is for the boundary ICU reports at the end of the line.
      can_break.assign(line.size() + 1, 0);
      // ICU calls do nothing when handed a status that already holds an error, so it is reset for
      // each line.
      status = U_ZERO_ERROR;
      // Passing the previous UText back in reuses it; only the first call, with a null pointer,
      // allocates one. That is why a single utext_close after the loop is enough.
      utext = utext_openUTF8(utext, line.data(), static_cast<int64_t>(line.size()), &status);
      ubrk_setUText(breaks, utext, &status);
      for (int32_t b = ubrk_first(breaks); b != UBRK_DONE; b = ubrk_next(breaks)) can_break[b] = 1;
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
      double x = 0.0, row_x = 0.0;
      std::size_t last_break_glyph = out.size();
      double last_break_x = 0.0;
      // Every hard line opens a row, even an empty one, so blank lines count in "rows".
      row_starts.push_back(static_cast<std::uint32_t>(out.size()));
      for (unsigned g = 0; g < n; ++g) {
        if (can_break[info[g].cluster]) last_break_glyph = out.size(), last_break_x = x;
        const double adv = pos[g].x_advance * scale;
        // The second test asks for a break after the start of the current row; without one, the
        // row is left to overflow instead of starting an empty row. With x at 1918, row_x at 0 and
        // an advance of 14, the end at 1932 exceeds 1920; if a break is allowed right here, row_x
        // becomes 1918 and the glyph lands at 0.
        if (x + adv - row_x > kScreenWidth && last_break_glyph > row_starts.back()) {
          row_starts.push_back(static_cast<std::uint32_t>(last_break_glyph));
          row_x = last_break_x;
        }
        // HarfBuzz's y axis points up and the layout's points down, hence the negated y offset.
        out.push_back(ShapedGlyph{x + pos[g].x_offset * scale - row_x, -(pos[g].y_offset * scale),
                                  static_cast<std::uint16_t>(info[g].codepoint)});
        x += adv;
      }
      // The text after the last line break is handled before leaving, even when it is empty: "ab"
      // plus a line break gives two lines, the second with no characters.
      if (lf == std::string::npos) break;
      offset = lf + 1;
    }
    glyphs = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  report(state, glyphs);
  state.counters["rows"] = static_cast<double>(row_starts.size());
  utext_close(utext);
  ubrk_close(breaks);
  hb_buffer_destroy(buf);
}
BENCHMARK(BM_LayoutScreenHarfBuzzIcu)->Unit(benchmark::kMillisecond);

// The same peer shaping each hard line run by run, one run per Unicode script (common and
// inherited characters join the run they are in), as mixed-script text has to be shaped; the
// plain peer above shapes a whole line in the script of its first letter.
void BM_LayoutScreenHarfBuzzIcuScriptRuns(benchmark::State& state) {
  const FontScale font = compute_font_scale(load_embedded_font_set(), 14 * 256, 1.0f);
  const std::string text = screen_text();
  hb_font_t* hb = font.font->shaping_font();
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  const double scale = font.scale;
  hb_buffer_t* buf = hb_buffer_create();
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* breaks = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
  UText* utext = nullptr;
  std::vector<ShapedGlyph> out;
  std::vector<std::uint32_t> row_starts;
  std::vector<char> can_break;
  std::vector<std::uint32_t> clusters;
  std::vector<std::int32_t> advances;
  std::uint64_t glyphs = 0;
  for (auto _ : state) {
    out.clear();
    row_starts.clear();
    std::size_t offset = 0;
    for (;;) {
      const std::size_t lf = text.find('\n', offset);
      const std::string_view line(text.data() + offset, (lf == std::string::npos ? text.size() : lf) - offset);
      can_break.assign(line.size() + 1, 0);
      status = U_ZERO_ERROR;
      utext = utext_openUTF8(utext, line.data(), static_cast<int64_t>(line.size()), &status);
      ubrk_setUText(breaks, utext, &status);
      for (int32_t b = ubrk_first(breaks); b != UBRK_DONE; b = ubrk_next(breaks)) can_break[b] = 1;
      // Shape run by run, collecting each glyph's cluster, advance and offset.
      const std::size_t first = out.size();
      clusters.clear();
      advances.clear();
      double x = 0.0;
      std::size_t run_start = 0;
      hb_script_t run_script = HB_SCRIPT_COMMON;
      // Shapes the bytes from run_start to end and appends the glyphs, carrying the pen x on from
      // the previous run. The whole line is passed with an offset and a length, so HarfBuzz sees
      // the neighbouring text as context and cluster values stay offsets into the line, ready for
      // can_break.
      auto shape = [&](std::size_t end) {
        if (end <= run_start) return;
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf8(buf, line.data(), static_cast<int>(line.size()), static_cast<unsigned>(run_start),
                           static_cast<int>(end - run_start));
        hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, run_script);
        // Fills in only what is still unset, so the direction and script given above stand and
        // just the language is guessed.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(hb, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
        for (unsigned g = 0; g < n; ++g) {
          out.push_back(ShapedGlyph{x + pos[g].x_offset * scale, -(pos[g].y_offset * scale),
                                    static_cast<std::uint16_t>(info[g].codepoint)});
          clusters.push_back(info[g].cluster);
          advances.push_back(pos[g].x_advance);
          x += pos[g].x_advance * scale;
        }
      };
      for (std::size_t i = 0; i < line.size();) {
        const std::size_t at = i;
        const auto lead = static_cast<unsigned char>(line[i]);
        // The lead byte gives the sequence length, and the mask in the next line strips its length
        // bits. For テ, bytes E3 83 86, the length is 3 and the steps give 0x3, 0xC3 and 0x30C6.
        // There is no validation, so the text has to be well-formed UTF-8.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        i += length;
        const hb_script_t script = hb_unicode_script(ufuncs, c);
        if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) continue;
        // Still common means no scripted character has been seen in this line, so any leading
        // digits or punctuation join this first run instead of forming their own.
        if (run_script == HB_SCRIPT_COMMON) {
          run_script = script;
        } else if (script != run_script) {
          // The lambda reads run_start and run_script by reference, so the finished run must be
          // shaped before either changes. In "テクスチャを3Dモデル" the runs are "テクスチャ", "を3", "D" and
          // "モデル".
          shape(at);
          run_start = at;
          run_script = script;
        }
      }
      // The last run has no script change after it to trigger shaping. On an empty line this
      // returns at once.
      shape(line.size());
      // Greedy wrap over the shaped glyphs (rows are not shaped again).
      double row_x = 0.0, pen = 0.0, last_break_x = 0.0;
      std::size_t last_break_glyph = first;
      row_starts.push_back(static_cast<std::uint32_t>(first));
      // The vector out spans all lines while clusters and advances hold only this one, hence the
      // subtraction of first in their indices.
      for (std::size_t g = first; g < out.size(); ++g) {
        if (can_break[clusters[g - first]]) last_break_glyph = g, last_break_x = pen;
        const double adv = advances[g - first] * scale;
        if (pen + adv - row_x > kScreenWidth && last_break_glyph > row_starts.back()) {
          row_starts.push_back(static_cast<std::uint32_t>(last_break_glyph));
          row_x = last_break_x;
        }
        out[g].x -= row_x;
        pen += adv;
      }
      if (lf == std::string::npos) break;
      offset = lf + 1;
    }
    glyphs = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  report(state, glyphs);
  state.counters["rows"] = static_cast<double>(row_starts.size());
  utext_close(utext);
  ubrk_close(breaks);
  hb_buffer_destroy(buf);
}
BENCHMARK(BM_LayoutScreenHarfBuzzIcuScriptRuns)->Unit(benchmark::kMillisecond);

// The rasteriser alone, as FreeType is measured: outline, coverage, 8-bit bytes copied out;
// no atlas packing.
void BM_RasteriseGlyphsOnly(benchmark::State& state) {
  const std::shared_ptr<const FontSet> font = load_embedded_font_set();
  const double scale = 14.0 / 1000.0;
  const std::uint16_t first = font->glyph_for(U'一');
  GlyphOutline outline;
  GlyphRasterizer raster;
  std::vector<std::uint8_t> copy(64 * 64);
  for (auto _ : state) {
    for (std::uint16_t g = 0; g < 500; ++g) {
      float x0, y0, x1, y1;
      // Glyphs without an outline or a control box are passed over, as there is nothing to draw.
      if (!font->glyph_outline(static_cast<std::uint16_t>(first + g), outline) || !outline.control_box(x0, y0, x1, y1)) continue;
      // Font y points up and bitmap y points down, so the top edge comes from y1. For a box from
      // (40, -80) to (960, 850), left is 0 and top is floor(-11.9) = -12, giving a width of
      // ceil(13.44) = 14 and a height of 2 + 12 = 14.
      const double left = std::floor(x0 * scale), top = std::floor(-y1 * scale);
      const auto w = static_cast<std::uint32_t>(std::min(64.0, std::ceil(x1 * scale) - left));
      const auto h = static_cast<std::uint32_t>(std::min(64.0, std::ceil(-y0 * scale) - top));
      raster.reset(w, h);
      // The negative y scale flips the outline, and the offsets move its box to the origin of the
      // bitmap.
      raster.draw(outline, scale, -scale, -left, -top);
      raster.write_gamma_bytes(copy.data(), 64);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  report(state, 500);
}
BENCHMARK(BM_RasteriseGlyphsOnly)->Unit(benchmark::kMillisecond);

// The peer: the same 500 glyphs of the same face at 14 px, unhinted, 8-bit coverage, each
// bitmap copied out as the atlas would.
void BM_RasteriseGlyphsFreeType(benchmark::State& state) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, ORVEL_FONT_COLLECTION_PATH, 0, &face) != 0) {
    state.SkipWithError("FreeType cannot open the font");
    return;
  }
  // A width of 0 tells FreeType to use the height for both, giving 14 by 14 pixels per em.
  FT_Set_Pixel_Sizes(face, 0, 14);
  const std::shared_ptr<const FontSet> font = load_embedded_font_set();
  const std::uint16_t first = font->glyph_for(U'一');
  std::vector<unsigned char> copy(64 * 64);
  for (auto _ : state) {
    for (std::uint16_t g = 0; g < 500; ++g) {
      // Loads by glyph id, so no character lookup is timed. Embedded bitmaps are refused so that
      // the outline is always what gets rendered.
      FT_Load_Glyph(face, static_cast<FT_UInt>(first + g), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      const FT_Bitmap& bm = face->glyph->bitmap;
      // Rows are copied one at a time because the bitmap's pitch can differ from the 64-byte
      // stride of the copy; both dimensions are capped at 64 to stay inside it.
      for (unsigned r = 0; r < bm.rows && r < 64; ++r)
        std::memcpy(copy.data() + r * 64, bm.buffer + r * bm.pitch, std::min(bm.width, 64u));
      benchmark::DoNotOptimize(copy.data());
    }
  }
  report(state, 500);
  // The face belongs to the library, so it is released first.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_RasteriseGlyphsFreeType)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
