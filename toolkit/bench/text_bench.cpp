// Lays out and rasterises a 1920 × 1080 screen of mixed Latin and CJK text.
#include <benchmark/benchmark.h>

#include <string>

#include "toolkit/text_glyphs.h"

namespace orvel {
namespace {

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
  for (int i = 0; text.size() < 9000; ++i) {
    text += pieces[i % 7];
    if (i % 5 == 4) text += '\n';
  }
  return text;
}

constexpr double kScreenWidth = 1920.0;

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
    TextAtlas atlas;
    const TextLayout layout = layout_text(font, text, true, kScreenWidth);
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
  const float scale = 14.0f / 1000.0f;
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

}  // namespace
}  // namespace orvel
