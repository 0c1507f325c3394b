/*
 * Draws shape records through the real shape and chart pipelines and checks the pixels, first at
 * chosen points against computed values and in many tests also against a stored image. Records are
 * either written by hand or taken from a painter's frame, then put into a ShapeAnimation without
 * matching or animation, so they show at once. The remaining tests look at the resources
 * themselves: atlas growth, chart pipelines and the uploads of the shape buffer. Tests that upload
 * by hand must finish the staging belt, submit the encoder and then recall the belt, in this
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "../../gpu/tests/gpu_fixture.h"
#include "shape_render_fixture.h"
#include "mathlib/color.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/painter.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

using testing::Image;
using testing::expect_matches_golden;
using testing::render_shapes;

// A database whose atlases exist (the shape shader binds all four), at display scale 1.
struct Resources : ResourceDatabase {
  // The order matters: a glyph record names its atlas by position in this list plus 1. Going by
  // the icon tests, the first atlas has cells of 16 px and the second cells of 24 px.
  Resources() {
    auto fonts = IconFonts::from_sources(builtin_icon_fonts());
    glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, false, 1, 1.0f)));
    glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, true, 1, 1.0f)));
    glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, false, 2, 1.0f)));
  }
};

// Builds a record in device pixels without the painter. The type goes into the top byte, which
// leaves the low byte free for a glyph's atlas number. For a line, w and h are the coordinates of
// the second end.
Shape record(std::uint32_t type, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
             std::uint32_t primary, std::uint32_t secondary = 0, std::uint32_t style = 0) {
  Shape s;
  s.geom = {pack16(x, y), pack16(w, h)};
  s.color_primary = primary;
  s.color_secondary = secondary;
  s.style_geom = style;
  s.style_geom_extra_and_type = type << 24;
  s.opacity_modulate_and_padding = 255;
  return s;
}

// The shapes share one id and are told apart by their ordinals. If clips are given, only the bank
// and its count are taken over; each shape must already have its own mask.
ShapeAnimation layer_of(std::vector<Shape> shapes, const PainterFrame* clips = nullptr) {
  PainterFrame frame;
  if (clips) {
    frame.clip_bank = clips->clip_bank;
    frame.clip_count = clips->clip_count;
  }
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    frame.shapes.push_back(shapes[i]);
    frame.identities.push_back({1, static_cast<std::uint32_t>(i)});
  }
  ShapeAnimation layer;
  layer.update(std::move(frame), false, false);
  return layer;
}

constexpr std::uint32_t kBlue = 0xFFC04010;   // opaque, red lowest
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

TEST(ShapeRender, RoundedRectangleWithBorderAndShadow) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  // The rectangle covers columns 12 to 51 and rows 10 to 39. The border of 2 px fills rows 10 and
  // 11, the radius of 8 cuts away pixel (12, 10), and row 42 lies below the bottom edge.
  ShapeAnimation layer = layer_of({record(0, 12, 10, 40, 30, kBlue, kWhite, pack_bytes(8, 2, 6, 3))});
  const Image image = render_shapes(gpu, resources, layer, 64, 56);
  EXPECT_EQ(image.at(32, 25), (std::array<std::uint8_t, 4>{0x10, 0x40, 0xC0, 0xFF}));  // fill
  EXPECT_EQ(image.at(32, 10), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));  // border
  EXPECT_EQ(image.at(12, 10)[0], 0);  // the rounded corner holds only shadow
  EXPECT_LT(image.at(12, 10)[3], 20);
  const auto shadow = image.at(32, 42);  // below the rectangle: black, faint
  EXPECT_EQ(shadow[0], 0);
  EXPECT_GT(shadow[3], 0);
  EXPECT_LT(shadow[3], 40);
  expect_matches_golden(image, "rounded_rect_border_shadow");
}

TEST(ShapeRender, LinesSnapToPixelCentresOrCorners) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  ShapeAnimation layer = layer_of({
      record(1, 10, 10, 20, 10, kWhite, 0, pack_bytes(3, 0, 0, 0)),   // odd: centre row 10.5
      record(1, 10, 30, 20, 30, kWhite, 0, pack_bytes(2, 0, 0, 0)),   // even: row boundary 31
      record(1, 36, 4, 60, 40, kWhite, 0, pack_bytes(1, 0, 0, 0)),    // diagonal
  });
  const Image image = render_shapes(gpu, resources, layer, 64, 48);
  // A thickness of 3 around 10.5 reaches from 9 to 12, so rows 9, 10 and 11 are filled completely
  // and their neighbours not at all.
  for (std::uint32_t row : {9u, 10u, 11u}) EXPECT_EQ(image.at(15, row)[3], 255) << row;
  EXPECT_EQ(image.at(15, 8)[3], 0);
  EXPECT_EQ(image.at(15, 12)[3], 0);
  // A thickness of 2 around the boundary 31 reaches from 30 to 32, which is rows 30 and 31.
  for (std::uint32_t row : {30u, 31u}) EXPECT_EQ(image.at(15, row)[3], 255) << row;
  EXPECT_EQ(image.at(15, 29)[3], 0);
  EXPECT_EQ(image.at(15, 32)[3], 0);
  expect_matches_golden(image, "line_snapping");
}

TEST(ShapeRender, CircleWithBorder) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  ShapeAnimation layer = layer_of({record(2, 8, 8, 48, 48, kBlue, kWhite, pack_bytes(0, 3, 0, 0))});
  const Image image = render_shapes(gpu, resources, layer, 64, 64);
  EXPECT_EQ(image.at(32, 32), (std::array<std::uint8_t, 4>{0x10, 0x40, 0xC0, 0xFF}));
  // The circle has its centre at 32 and a radius of 24, so row 9 lies within the 3 px border that
  // starts at row 8.
  EXPECT_EQ(image.at(32, 9), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(image.at(9, 9)[3], 0);  // outside the circle, inside its square
  expect_matches_golden(image, "circle");
}

TEST(ShapeRender, ClipRectanglesFadeAndCutHard) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  PainterFrame clips;
  clips.clip_count = 1;
  clips.clip_bank[0].geom = {pack16(8, 8), pack16(48, 40)};
  clips.clip_bank[0].fade_distance = {pack16(16, 0), pack16(8, 0)};  // right 16, bottom 8
  Shape full = record(0, 0, 0, 64, 56, kWhite);
  // Bit 0 selects the first rectangle of the bank; with a mask of 0 the shape would be drawn
  // unclipped.
  full.clip_bitmask = 1;
  ShapeAnimation layer = layer_of({full}, &clips);
  const Image image = render_shapes(gpu, resources, layer, 64, 56);
  EXPECT_EQ(image.at(7, 20)[3], 0);     // left edge: hard
  EXPECT_EQ(image.at(8, 20)[3], 255);
  EXPECT_EQ(image.at(20, 7)[3], 0);     // top edge: hard
  EXPECT_EQ(image.at(20, 8)[3], 255);
  EXPECT_EQ(image.at(20, 20)[3], 255);
  // The clip ends at 8 + 48 = 56 on the right and 8 + 40 = 48 at the bottom. Coverage falls
  // linearly towards these edges: 7.5 / 16 × 255 is about 120 and 3.5 / 8 × 255 about 112.
  EXPECT_NEAR(image.at(48, 20)[3], 120, 1);  // centre 7.5 px inside the 16 px fade: 7.5/16
  EXPECT_NEAR(image.at(20, 44)[3], 112, 1);  // centre 3.5 px inside the 8 px fade: 3.5/8
  EXPECT_EQ(image.at(58, 20)[3], 0);
  expect_matches_golden(image, "clip_fades");
}

TEST(ShapeRender, OpacityScalesAllChannels) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  Shape half = record(0, 4, 4, 24, 24, 0xFF8040C0);
  half.set_opacity(128);
  Shape none = record(0, 36, 4, 24, 24, kWhite);
  none.set_opacity(0);
  ShapeAnimation layer = layer_of({half, none});
  const Image image = render_shapes(gpu, resources, layer, 64, 32);
  const auto p = image.at(16, 16);
  // The target holds premultiplied colour, so opacity scales the colour channels as well as alpha:
  // 0xC0 × 128 / 255 is about 96.
  EXPECT_NEAR(p[0], 0xC0 * 128 / 255, 1);
  EXPECT_NEAR(p[1], 0x40 * 128 / 255, 1);
  EXPECT_NEAR(p[2], 0x80 * 128 / 255, 1);
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_EQ(image.at(48, 16), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  expect_matches_golden(image, "opacity");
}

TEST(ShapeRender, IconCoverageComesFromItsAtlasCell) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  // The entry is kept as a copy because the atlas drops its bitmap after the upload, and the
  // comparison below still needs the coverage.
  const IconEntry entry = resources.glyph_atlases[1]->borrow_mut()->get_or_rasterize("tool::paint");
  ASSERT_TRUE(entry.bitmap.has_value());
  Shape icon = record(3, 20, 4, 24, 24, kWhite);
  // The low byte is the atlas index plus 1, since 0 stands for the text atlas.
  icon.style_geom_extra_and_type |= 2;  // glyph atlas 1
  icon.glyph_uv = entry.position;
  ShapeAnimation layer = layer_of({icon});
  const Image image = render_shapes(gpu, resources, layer, 64, 32);
  int worst = 0;
  for (std::uint32_t y = 0; y < 24; ++y)
    for (std::uint32_t x = 0; x < 24; ++x)
      worst = std::max(worst, std::abs(int(image.at(20 + x, 4 + y)[3]) - int((*entry.bitmap)[y * 24 + x])));
  EXPECT_LE(worst, 1);
  EXPECT_FALSE(resources.glyph_atlases[1]->borrow()->entries[1].bitmap.has_value());  // uploaded
  expect_matches_golden(image, "icon");
}

TEST(ShapeRender, TextGlyphsDrawFromTheTextAtlas) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  // The atlases alone are not enough here: laying out text also needs a font set and its list of
  // sizes. Index 2 below picks size 16.
  resources.font_set = load_embedded_font_set();
  const std::array<std::uint8_t, 4> sizes{12, 14, 16, 24};
  resources.font_scales = make_font_list(resources.font_set, sizes, 1.0f);
  Painter painter(&resources);
  painter.open_scope(1);
  painter.draw_text(2 * 256, 2 * 256, "Hg", 2, 0xFFFFFFFF);
  ASSERT_EQ(painter.frame.shapes.size(), 2u);
  // This is a copy, so it stays usable after the frame is moved away on the next line.
  const Shape glyph = painter.frame.shapes[0];
  PainterFrame frame = std::move(painter.frame);
  ShapeAnimation layer;
  layer.update(std::move(frame), false, false);
  const Image image = render_shapes(gpu, resources, layer, 64, 32);
  // Every pixel of the glyph's rectangle shows the atlas coverage at the same place.
  auto atlas = resources.text_atlas.borrow();
  int worst = 0, covered = 0;
  for (int y = 0; y < glyph.height(); ++y) {
    for (int x = 0; x < glyph.width(); ++x) {
      // glyph_uv packs the column into the low half and the row into the high half, so the row is
      // multiplied by the atlas width.
      const int want = atlas->pixels()[std::size_t((glyph.glyph_uv >> 16) + y) * atlas->width() +
                                       (glyph.glyph_uv & 0xFFFF) + x];
      const int got = image.at(glyph.x() + x, glyph.y() + y)[3];
      worst = std::max(worst, std::abs(want - got));
      covered += want > 0;
    }
  }
  EXPECT_LE(worst, 1);
  // Without this an empty glyph would pass, as blank pixels match a blank atlas.
  EXPECT_GT(covered, 20);
  expect_matches_golden(image, "text");
}

TEST(ShapeRender, GrowingGlyphAtlasKeepsUploadedCells) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  const IconEntry first = resources.glyph_atlases[0]->borrow_mut()->get_or_rasterize("app::settings");
  ASSERT_TRUE(first.bitmap.has_value());
  {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test");
    // Uploads the first icon now, so that the later growth has to carry over a cell that is
    // already in the texture.
    resources.prepare(gpu, encoder);
    // The belt's buffers must be unmapped before the commands that read them are submitted, and
    // can be taken back only after the submit.
    gpu.staging_belt().finish();
    webgpu::submit(gpu.queue(), encoder);
    gpu.staging_belt().recall();
  }
  EXPECT_EQ(resources.glyph_atlases[0]->borrow()->texture_size, (std::array<std::uint32_t, 2>{2048, 32}));
  ::testing::internal::CaptureStderr();
  // A row of the 2048 px texture holds 128 cells of 16 px, so the two rows present hold 256. 300
  // more entries need a third row, which makes the height 3 × 16 = 48. What the lookups print to
  // stderr is captured and dropped.
  for (int i = 0; i < 300; ++i) resources.glyph_atlases[0]->borrow_mut()->get_or_rasterize("none::" + std::to_string(i));
  ::testing::internal::GetCapturedStderr();
  Shape icon = record(3, 4, 4, 16, 16, kWhite);
  icon.style_geom_extra_and_type |= 1;  // glyph atlas 0
  // The position handed out before the growth is used again, so it must still point at the same
  // cell.
  icon.glyph_uv = first.position;
  ShapeAnimation layer = layer_of({icon});
  const Image image = render_shapes(gpu, resources, layer, 64, 32);
  EXPECT_EQ(resources.glyph_atlases[0]->borrow()->texture_size, (std::array<std::uint32_t, 2>{2048, 48}));
  int worst = 0;
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      worst = std::max(worst, std::abs(int(image.at(4 + x, 4 + y)[3]) - int((*first.bitmap)[y * 16 + x])));
  EXPECT_LE(worst, 1);
}

// Turns a channel from 0 to 1 into the nearest byte, the form in which the pixels are read back;
// values outside the range are clamped first.
std::uint8_t unit(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

TEST(ShapeRender, ColorChartPixels) {
  ORVEL_REQUIRE_GPU(gpu);  // charts draw with the context's viewport: 64 × 32
  Resources resources;
  Painter painter(&resources);
  painter.open_scope(1);
  ColorChart red_bar{ColorChartKind::RVerticalBar, 0xFFFF8000};  // G 128, B 255
  painter.push_chart(0, 0, 8 * 256, 32 * 256, red_bar);
  ColorChart faded = red_bar;
  painter.push_chart(8 * 256, 0, 8 * 256, 32 * 256, faded);
  painter.frame.shapes.back().set_opacity(128);
  // The values after the colour are hue, saturation, value and lightness. The HSV disc takes its
  // value from here and the other disc its lightness; hue and saturation come from the position.
  ColorChart hsv_disc{ColorChartKind::HsvDisc, 0xFF000000, 0, 0, 1.0f};
  painter.push_chart(16 * 256, 0, 32 * 256, 32 * 256, hsv_disc);
  ColorChart okhsl_disc{ColorChartKind::HslDisc, 0xFF000000, 0, 0, 0, 0.6f};
  painter.push_chart(48 * 256, 8 * 256, 16 * 256, 16 * 256, okhsl_disc);
  PainterFrame frame = std::move(painter.frame);
  ShapeAnimation layer;
  layer.update(std::move(frame), false, false);
  const Image image = render_shapes(gpu, resources, layer, 64, 32);

  for (std::uint32_t row : {0u, 8u, 16u, 31u}) {
    // Red falls from top to bottom and is sampled at pixel centres: row 0 gives 1 - 0.5 / 32,
    // which is 251, and row 31 gives 4.
    const std::uint8_t red = unit(1.0f - (row + 0.5f) / 32.0f);
    const auto p = image.at(3, row);
    EXPECT_NEAR(p[0], red, 1) << row;
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_NEAR(p[2], 255, 1);
    EXPECT_EQ(p[3], 255);
    const auto half = image.at(11, row);  // opacity 128 scales all four channels
    EXPECT_NEAR(half[0], red * 128 / 255, 1) << row;
    EXPECT_NEAR(half[1], 128 * 128 / 255, 1);
    EXPECT_NEAR(half[2], 255 * 128 / 255, 1);
    EXPECT_NEAR(half[3], 128, 1);
  }
  EXPECT_EQ(image.at(16, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // outside the disc
  {
    // Hue 0 of the HSV disc lies on the negative x axis.
    const float cx = 2.0f * (1.5f / 32.0f) - 1.0f, cy = 2.0f * (16.5f / 32.0f) - 1.0f;
    const float r = std::sqrt(cx * cx + cy * cy);
    const float hue = (std::atan2(cy, cx) + 3.14159265f) / (2.0f * 3.14159265f);
    const ColorTriple want = hsv_to_rgb(hue, r, 1.0f);
    const auto p = image.at(17, 16);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], unit(want[c]), 2) << c;
    EXPECT_EQ(p[3], 255);
    EXPECT_GT(p[0], 200);
  }
  {
    // Hue 0 of the Okhsl disc lies on the positive x axis.
    const float x = 14.5f / 16.0f - 0.5f, y = 8.5f / 16.0f - 0.5f;
    const float r = 2.0f * std::sqrt(x * x + y * y);
    float hue = std::atan2(y, x) / (2.0f * 3.14159265f);
    // atan2 returns negative angles for half of the disc; adding 1 brings the hue into the range
    // from 0 to 1.
    if (hue < 0) hue += 1.0f;
    const Rgba rgba = okhsl_to_linear_rgba(hue, r, unit(0.6f) / 255.0f, 1.0f);
    const std::array<float, 3> want{rgba.r, rgba.g, rgba.b};
    const auto p = image.at(48 + 14, 8 + 8);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], unit(want[c]), 3) << c;
  }
  expect_matches_golden(image, "color_charts");
}

// The chart parameters as the record carries them: bytes of 255.
float record_unit(float v) { return std::floor(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

ColorTriple okhsl_rgb(float h, float s, float l) {
  const Rgba c = okhsl_to_linear_rgba(h, s, l, 1.0f);
  return {c.r, c.g, c.b};
}

// Every chart kind against its colour model, sampled inside the chart at texture
// coordinates (u, v), so that a mirrored axis or a swapped pipeline shows.
TEST(ShapeRender, EveryChartKindDrawsItsColourModel) {
  ORVEL_REQUIRE_GPU(gpu);  // charts draw with the context's viewport: 64 × 32
  ColorChart chart;
  chart.color = 0xFF336699;  // opaque: R 0x99, G 0x66, B 0x33
  chart.hue = 0.3f;
  chart.saturation = 0.6f;
  chart.value = 0.8f;
  chart.lightness = 0.55f;
  // The expected colours must start from the stored bytes, not the exact inputs. A hue of 0.3
  // gives 76.5, which is stored as 76, and a lightness of 0.55 gives 140.25, stored as 140.
  const float H = record_unit(chart.hue), S = record_unit(chart.saturation);
  const float V = record_unit(chart.value), L = record_unit(chart.lightness);
  const float R = 0x99 / 255.0f, G = 0x66 / 255.0f, B = 0x33 / 255.0f;
  constexpr float kPi = 3.14159265358979f;
  using K = ColorChartKind;
  using Model = std::function<ColorTriple(float u, float v)>;
  // The background has squares of 8 px, so a 16 px chart shows two by two. At u = 0.66 and v =
  // 0.16 the sum is 1 + 0, which is odd and gives 0.7; at 0.16 for both it is 0 and gives 0.3.
  auto checker = [](float u, float v, float size) {
    const int cells = static_cast<int>(std::floor(u * size / 8.0f) + std::floor(v * size / 8.0f));
    return cells % 2 == 1 ? 0.7f : 0.3f;
  };
  // Blends the chart colour over the grey: t = 0 shows the background alone and t = 1 the colour
  // alone, so the result is opaque for every t.
  auto alpha_mix = [&](float grey, float t) {
    return ColorTriple{grey + (R - grey) * t, grey + (G - grey) * t, grey + (B - grey) * t};
  };
  auto hsv_disc = [&](float u, float v) {
    const float x = 2 * u - 1, y = 2 * v - 1;
    return hsv_to_rgb((std::atan2(y, x) + kPi) / (2 * kPi), std::hypot(x, y), V);
  };
  auto hsl_disc = [&](float u, float v) {
    float hue = std::atan2(v - 0.5f, u - 0.5f) / (2 * kPi);
    if (hue < 0) hue += 1;
    return okhsl_rgb(hue, 2 * std::hypot(u - 0.5f, v - 0.5f), L);
  };
  struct Case {
    ColorChartKind kind;
    Model model;
    bool okhsl = false;  // the published Okhsl path rounds a little differently on the GPU
    bool disc = false;
  };
  const std::vector<Case> cases = {
      {K::HsvSquare, [&](float u, float v) { return hsv_to_rgb(u, 1 - v, V); }},
      {K::HslSquare, [&](float u, float v) { return okhsl_rgb(u, 1 - v, L); }, true},
      {K::SvSquare, [&](float u, float v) { return hsv_to_rgb(H, u, 1 - v); }},
      {K::SlSquare, [&](float u, float v) { return okhsl_rgb(H, u, 1 - v); }, true},
      {K::HsvDisc, hsv_disc, false, true},
      {K::HslDisc, hsl_disc, true, true},
      {K::HVerticalBar, [&](float, float v) { return hsv_to_rgb(v, 1, 1); }},
      {K::HHorizontalBar, [&](float u, float) { return hsv_to_rgb(u, 1, 1); }},
      {K::SVerticalBar, [&](float, float v) { return hsv_to_rgb(H, 1 - v, V); }},
      {K::SHorizontalBar, [&](float u, float) { return hsv_to_rgb(H, u, V); }},
      {K::VVerticalBar, [&](float, float v) { return hsv_to_rgb(H, S, 1 - v); }},
      {K::VHorizontalBar, [&](float u, float) { return hsv_to_rgb(H, S, u); }},
      {K::LVerticalBar, [&](float, float v) { return okhsl_rgb(H, S, 1 - v); }, true},
      {K::LHorizontalBar, [&](float u, float) { return okhsl_rgb(H, S, u); }, true},
      {K::RVerticalBar, [&](float, float v) { return ColorTriple{1 - v, G, B}; }},
      {K::RHorizontalBar, [&](float u, float) { return ColorTriple{u, G, B}; }},
      {K::GVerticalBar, [&](float, float v) { return ColorTriple{R, 1 - v, B}; }},
      {K::GHorizontalBar, [&](float u, float) { return ColorTriple{R, u, B}; }},
      {K::BVerticalBar, [&](float, float v) { return ColorTriple{R, G, 1 - v}; }},
      {K::BHorizontalBar, [&](float u, float) { return ColorTriple{R, G, u}; }},
      {K::AVerticalBar, [&](float u, float v) { return alpha_mix(checker(u, v, 16), 1 - v); }},
      {K::AHorizontalBar, [&](float u, float v) { return alpha_mix(checker(u, v, 16), u); }},
  };
  // Fails as soon as a chart kind is added without a model in the table.
  ASSERT_EQ(cases.size() + 1, kColorChartKindCount);  // the hue ring follows on its own

  // Eight 16 px charts per 64 × 32 image; samples keep clear of the border and outline.
  constexpr std::int32_t kSize = 16;
  Resources resources;
  // The 22 cases make three images, with eight, eight and six charts. Chart i sits in column i % 4
  // and row i / 4, and the sampling below uses the same formula.
  for (std::size_t first = 0; first < cases.size(); first += 8) {
    Painter painter(&resources);
    painter.open_scope(1);
    const std::size_t count = std::min<std::size_t>(8, cases.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      chart.kind = cases[first + i].kind;
      painter.push_chart(std::int32_t(i % 4) * kSize * 256, std::int32_t(i / 4) * kSize * 256,
                         kSize * 256, kSize * 256, chart);
    }
    ShapeAnimation layer;
    layer.update(std::move(painter.frame), false, false);
    const Image image = render_shapes(gpu, resources, layer, 64, 32);
    for (std::size_t i = 0; i < count; ++i) {
      const Case& c = cases[first + i];
      for (std::uint32_t py : {2u, 5u, 8u, 13u}) {
        for (std::uint32_t px : {2u, 6u, 10u, 13u}) {
          const float u = (px + 0.5f) / kSize, v = (py + 0.5f) / kSize;
          // Leaves out samples outside the disc or within its outermost 5 %, where the edge would
          // mix into the colour.
          if (c.disc && std::hypot(2 * u - 1, 2 * v - 1) > 0.95f) continue;
          const ColorTriple want = c.model(u, v);
          const auto got = image.at(std::uint32_t(i % 4) * kSize + px, std::uint32_t(i / 4) * kSize + py);
          for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(got[ch], unit(want[ch]), c.okhsl ? 3 : 2)
                << color_chart_name(c.kind) << " at (" << u << ", " << v << ") channel " << ch;
          }
          EXPECT_EQ(got[3], 255) << color_chart_name(c.kind) << " at (" << u << ", " << v << ")";
        }
      }
    }
  }

  // The hue ring: 32 px, sampled in the middle of the ring at eight angles. Its chart
  // border is left out (byte 3 set to 0) so that the ring's own colour shows.
  Painter painter(&resources);
  painter.open_scope(1);
  chart.kind = ColorChartKind::HRing;
  painter.push_chart(0, 0, 32 * 256, 32 * 256, chart);
  // Clears the top byte of the style and keeps the other three, so the rest of the chart's record
  // stays as the painter wrote it.
  painter.frame.shapes.back().style_geom &= 0x00FFFFFFu;
  ShapeAnimation layer;
  layer.update(std::move(painter.frame), false, false);
  const Image image = render_shapes(gpu, resources, layer, 64, 32);
  for (int k = 0; k < 8; ++k) {
    // The pixel nearest to radius 0.925 around the point at that angle.
    const float angle = kPi * k / 4;
    // 0.925 of the 16 px radius is 14.8 px. The centre is 15.5 and not 16 because pixel i has its
    // centre at i + 0.5.
    const long cx = std::lround(15.5f + 14.8f * std::cos(angle));
    const long cy = std::lround(15.5f + 14.8f * std::sin(angle));
    std::uint32_t px = 0, py = 0;
    float best = 1.0f;
    for (long ny = cy - 1; ny <= cy + 1; ++ny) {
      for (long nx = cx - 1; nx <= cx + 1; ++nx) {
        const float off = std::abs(std::hypot(2 * (nx + 0.5f) / 32 - 1, 2 * (ny + 0.5f) / 32 - 1) - 0.925f);
        // Rounding may miss the best pixel, so the three by three pixels around it are compared.
        // Positions outside the image are passed over before they are converted to unsigned.
        if (nx >= 0 && ny >= 0 && nx < 32 && ny < 32 && off < best) {
          best = off;
          px = std::uint32_t(nx);
          py = std::uint32_t(ny);
        }
      }
    }
    // 0.03 of the radius is just under half a pixel, so the sample is sure to lie close to the
    // middle of the ring.
    ASSERT_LT(best, 0.03f);
    // The expected hue comes from the centre of the pixel that was found, not from the ideal
    // angle, which can be up to a pixel away.
    const float x = 2 * (px + 0.5f) / 32 - 1, y = 2 * (py + 0.5f) / 32 - 1;
    const ColorTriple want = hsv_to_rgb((std::atan2(y, x) + kPi) / (2 * kPi), 1, 1);
    const auto got = image.at(px, py);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], unit(want[ch]), 2) << "ring at " << k << " channel " << ch;
    EXPECT_EQ(got[3], 255) << "ring at " << k;
  }
  EXPECT_EQ(image.at(16, 16), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // the hole
}

TEST(ShapeRender, EveryChartPipelineIsValid) {
  ORVEL_REQUIRE_GPU(gpu);
  Resources resources;
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test");
  // Errors raised while the callback runs are returned as text, so one call covers the shared
  // resources and the pipelines of all chart kinds.
  const std::optional<std::string> error = webgpu::capture_validation_error(
      gpu.instance(), gpu.device(), [&] {
        resources.prepare(gpu, encoder);
        // Pipelines are made when their chart is first drawn.
        for (std::size_t k = 0; k < kColorChartKindCount; ++k) {
          // The set of pipelines may not exist before the first chart is prepared, so it is
          // checked only when present. Its slot k must still be empty at this point.
          if (resources.chart_pipelines) {
            EXPECT_FALSE(resources.chart_pipelines->pipelines[k]);
          }
          resources.prepare_chart(static_cast<ColorChartKind>(k), gpu);
        }
      });
  // The message is evaluated only when the check fails, so the optional is read only when it holds
  // an error.
  EXPECT_FALSE(error.has_value()) << *error;
  ASSERT_TRUE(resources.chart_pipelines.has_value());
  for (const auto& pipeline : resources.chart_pipelines->pipelines) EXPECT_TRUE(pipeline);
  EXPECT_TRUE(resources.chart_viewport_bind_group);
  EXPECT_TRUE(resources.glyph_atlas_bind_group);
  gpu.staging_belt().finish();
  webgpu::submit(gpu.queue(), encoder);
  gpu.staging_belt().recall();

  // The labels do not follow one pattern: a horizontal bar can share its module with the vertical
  // one and be told apart by the suffix, while the vertical alpha bar is named after a module of
  // its own.
  EXPECT_EQ(color_chart_pipeline_label(ColorChartKind::HsvSquare),
            "toolkit::widget::property::color::hsv_square::pipeline");
  EXPECT_EQ(color_chart_pipeline_label(ColorChartKind::GHorizontalBar),
            "toolkit::widget::property::color::g_bar::pipeline_horizontal");
  EXPECT_EQ(color_chart_pipeline_label(ColorChartKind::AVerticalBar),
            "toolkit::widget::property::color::a_vertical_bar::pipeline");
}

TEST(ShapeBufferGpu, UploadsOnlyWhatChanged) {
  ORVEL_REQUIRE_GPU(gpu);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test");
  ShapeBuffer buffer;
  ShapeAnimation empty;
  buffer.upload(empty, {}, gpu, encoder);
  ASSERT_TRUE(buffer.clip_stack_buffer.has_value());
  // Even an empty layer gets a buffer for one bank: 32 rectangles of 16 bytes are 512 bytes. No
  // shapes means no storage buffer, and without that there is no bind group.
  EXPECT_EQ(buffer.clip_stack_buffer->buffer_size(), 512u);
  EXPECT_FALSE(buffer.storage_buffer.has_value());
  EXPECT_FALSE(buffer.bind_group);

  std::vector<Shape> shapes(100, record(0, 0, 0, 1, 1, 1));
  ShapeAnimation layer = layer_of(shapes);
  const std::vector<Shape> overlay(3, record(0, 0, 0, 2, 2, 2));
  buffer.upload(layer, overlay, gpu, encoder);
  // Shapes and overlay share one buffer, so 100 + 3 = 103 records are stored, and the capacity is
  // rounded up to the next power of two.
  EXPECT_EQ(buffer.storage_buffer->capacity(), 128u);
  EXPECT_EQ(buffer.storage_buffer->len(), 103u);
  // A new layer is dirty as a whole and goes up in a single write.
  EXPECT_EQ(buffer.last_upload.shape_writes, 1u);
  EXPECT_EQ(buffer.last_upload.overlay_writes, 1u);
  EXPECT_TRUE(buffer.last_upload.bind_group_created);

  // Two separate ranges take two writes. The overlay is not marked, so it is skipped, and the
  // buffer stays the same, so the bind group does too.
  layer.dirty_ranges = {{10, 30}, {50, 60}};
  buffer.upload(layer, overlay, gpu, encoder);
  EXPECT_EQ(buffer.last_upload.shape_writes, 2u);
  EXPECT_EQ(buffer.last_upload.overlay_writes, 0u);
  EXPECT_FALSE(buffer.last_upload.bind_group_created);
  // The upload clears the marks it has served; otherwise the same ranges would be sent again next
  // time.
  EXPECT_TRUE(layer.dirty_ranges.empty());
  layer.dirty_ranges = {{0, 50}};
  buffer.upload(layer, overlay, gpu, encoder);
  EXPECT_EQ(buffer.last_upload.shape_writes, 1u);

  // Three banks in use need 96 rectangles: the clip buffer is made again for 128.
  PainterFrame f;
  f.shapes = std::vector<Shape>(129, record(0, 0, 0, 1, 1, 1));
  f.identities.resize(129);
  layer.update(std::move(f), false, false);
  // The banks are added after the update, because an update without clipped shapes empties the
  // list. Only the last one is marked dirty.
  for (int b = 0; b < 3; ++b) layer.clip_banks.push_back({ClipBank{}, true, b == 2});
  buffer.upload(layer, {}, gpu, encoder);
  EXPECT_EQ(buffer.storage_buffer->capacity(), 256u);
  // 129 records need room for 256, at 40 bytes each.
  EXPECT_EQ(buffer.storage_buffer->buffer_size(), 10240u);
  EXPECT_EQ(buffer.clip_stack_buffer->capacity(), 128u);
  // A buffer made again starts without the old contents, so all three banks are written and not
  // just the dirty one.
  EXPECT_EQ(buffer.last_upload.bank_writes, 3u);
  EXPECT_TRUE(buffer.last_upload.bind_group_created);
  gpu.staging_belt().finish();
  webgpu::submit(gpu.queue(), encoder);
  gpu.staging_belt().recall();
}

}  // namespace
}  // namespace orvel
