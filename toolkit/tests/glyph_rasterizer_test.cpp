#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "text_fixtures.h"
#include "toolkit/glyph_rasterizer.h"

namespace orvel {
namespace {

struct P {
  double x, y;
};

// Area of a simple polygon clipped to the unit pixel [px, px+1] × [py, py+1]
// (Sutherland-Hodgman against the four edges, then the shoelace formula).
double clipped_area(std::vector<P> poly, double px, double py) {
  auto clip = [&](auto inside, auto cross) {
    std::vector<P> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const P a = poly[i], b = poly[(i + 1) % poly.size()];
      if (inside(b)) {
        if (!inside(a)) out.push_back(cross(a, b));
        out.push_back(b);
      } else if (inside(a)) {
        out.push_back(cross(a, b));
      }
    }
    poly = out;
  };
  auto at_x = [](double x) {
    return [x](P a, P b) { return P{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  };
  auto at_y = [](double y) {
    return [y](P a, P b) { return P{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  };
  clip([&](P p) { return p.x >= px; }, at_x(px));
  clip([&](P p) { return p.x <= px + 1; }, at_x(px + 1));
  clip([&](P p) { return p.y >= py; }, at_y(py));
  clip([&](P p) { return p.y <= py + 1; }, at_y(py + 1));
  double area = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const P a = poly[i], b = poly[(i + 1) % poly.size()];
    area += a.x * b.y - b.x * a.y;
  }
  return std::fabs(area) / 2;
}

void fill(GlyphRasterizer& r, const std::vector<P>& poly) {
  r.move_to(poly[0].x, poly[0].y);
  for (std::size_t i = 1; i < poly.size(); ++i) r.line_to(poly[i].x, poly[i].y);
  r.close();
}

TEST(GlyphRasterizer, CoverageOfConvexPolygonsEqualsTheExactPixelArea) {
  const std::vector<std::vector<P>> shapes = {
      {{1.25, 1.5}, {6.75, 1.5}, {6.75, 5.25}, {1.25, 5.25}},         // axis-aligned, fractional
      {{0.5, 7.5}, {4.0, 0.2}, {7.9, 6.1}},                           // triangle, either winding
      {{7.9, 6.1}, {4.0, 0.2}, {0.5, 7.5}},
      {{4.0, 0.0}, {8.0, 4.0}, {4.0, 8.0}, {0.0, 4.0}},               // diamond touching all edges
      {{0.1, 3.3}, {7.95, 3.31}, {7.9, 4.0}, {0.2, 3.9}},             // nearly horizontal edges
      {{3.3, 0.05}, {3.4, 7.95}, {3.45, 7.9}, {3.35, 0.1}},           // thin, nearly vertical
  };
  GlyphRasterizer r;
  std::vector<float> cov;
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    r.reset(8, 8);
    fill(r, shapes[s]);
    r.coverage(cov);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        EXPECT_NEAR(cov[y * 8 + x], clipped_area(shapes[s], x, y), 2e-5)
            << "shape " << s << " pixel " << x << "," << y;
      }
    }
  }
}

TEST(GlyphRasterizer, OverlapsAddAndHolesCancel) {
  GlyphRasterizer r;
  std::vector<float> cov;
  r.reset(6, 6);
  fill(r, {{0, 0}, {6, 0}, {6, 6}, {0, 6}});
  fill(r, {{2, 2}, {2, 4}, {4, 4}, {4, 2}});  // opposite winding: a hole
  r.coverage(cov);
  EXPECT_FLOAT_EQ(cov[0], 1.0f);
  EXPECT_FLOAT_EQ(cov[2 * 6 + 2], 0.0f);
  EXPECT_FLOAT_EQ(cov[5 * 6 + 5], 1.0f);
  // Same winding twice clamps at full coverage.
  r.reset(4, 4);
  fill(r, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  fill(r, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  r.coverage(cov);
  for (float c : cov) EXPECT_FLOAT_EQ(c, 1.0f);
}

TEST(GlyphRasterizer, CurvesAreFlattenedCloseToTheTrueArea) {
  // A circle of radius 10 from four cubic arcs (kappa construction).
  const double k = 0.5522847498 * 10, c = 12;
  GlyphRasterizer r;
  r.reset(24, 24);
  r.move_to(c + 10, c);
  r.cubic_to(c + 10, c + k, c + k, c + 10, c, c + 10);
  r.cubic_to(c - k, c + 10, c - 10, c + k, c - 10, c);
  r.cubic_to(c - 10, c - k, c - k, c - 10, c, c - 10);
  r.cubic_to(c + k, c - 10, c + 10, c - k, c + 10, c);
  r.close();
  std::vector<float> cov;
  r.coverage(cov);
  double total = 0;
  for (float v : cov) total += v;
  // Chords lie inside the curve by at most the flatness (1/40 px) along the perimeter.
  EXPECT_NEAR(total, M_PI * 100, 2 * M_PI * 10 * 0.025);
  // A parabolic segment: two thirds of its 16 × 8 box, within the flattening error.
  r.reset(16, 8);
  r.move_to(0, 8);
  r.quad_to(8, -8, 16, 8);
  r.close();
  r.coverage(cov);
  total = 0;
  for (float v : cov) total += v;
  EXPECT_NEAR(total, 2.0 / 3.0 * 16 * 8, 36 * 0.025);
}

TEST(GlyphRasterizer, GeometryOutsideIsClippedAndRowsDoNotLeak) {
  GlyphRasterizer r;
  std::vector<float> cov;
  r.reset(4, 3);
  fill(r, {{2.5, -5}, {9, -5}, {9, 9}, {2.5, 9}});  // beyond the right, top and bottom
  r.coverage(cov);
  for (int y = 0; y < 3; ++y) {
    EXPECT_FLOAT_EQ(cov[y * 4 + 0], 0.0f) << y;
    EXPECT_FLOAT_EQ(cov[y * 4 + 1], 0.0f) << y;
    EXPECT_FLOAT_EQ(cov[y * 4 + 2], 0.5f) << y;
    EXPECT_FLOAT_EQ(cov[y * 4 + 3], 1.0f) << y;
  }
}

TEST(GlyphRasterizer, GammaBytesFromTheRunningSum) {
  EXPECT_EQ(coverage_byte(1.0f), 255);
  EXPECT_EQ(coverage_byte(-1.0f), 255);
  EXPECT_EQ(coverage_byte(3.0f), 255);
  EXPECT_EQ(coverage_byte(0.5f), static_cast<int>(255.0f * std::pow(0.5f, 0.6993007f)));
  EXPECT_EQ(coverage_byte(0.5f), 157);
  EXPECT_EQ(coverage_byte(std::nanf("")), 0);

  GlyphRasterizer r;
  r.reset(3, 2);
  fill(r, {{0, 0}, {1.5, 0}, {1.5, 2}, {0, 2}});
  std::vector<std::uint8_t> atlas(5 * 3, 7);  // stride 5, untouched bytes stay 7
  r.write_gamma_bytes(atlas.data() + 5 + 1, 5);
  const std::vector<std::uint8_t> want = {7, 7, 7, 7, 7,  //
                                          7, 255, 157, 7, 7,  //
                                          7, 255, 157, 7, 7};
  EXPECT_EQ(atlas, want);
}

// The byte rises with the coverage, so agreeing with the formula just below and at each of
// its steps means agreeing for every float.
TEST(GlyphRasterizer, GammaBytesMatchTheFormulaAtEveryStep) {
  auto formula = [](float v) {
    return static_cast<int>(std::min(255.0f, std::trunc(255.0f * std::pow(v, 0.6993007f))));
  };
  for (int b = 1; b < 256; ++b) {
    std::uint32_t lo = 0, hi = 0x3F800000u;  // bit patterns of 0 and 1
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (formula(std::bit_cast<float>(mid)) >= b) hi = mid; else lo = mid + 1;
    }
    const float at = std::bit_cast<float>(lo), below = std::bit_cast<float>(lo - 1);
    ASSERT_EQ(coverage_byte(at), formula(at)) << "step " << b;
    ASSERT_EQ(coverage_byte(-at), formula(at)) << "step " << b;
    ASSERT_EQ(coverage_byte(below), lo - 1 == 0 ? 0 : formula(below)) << "below step " << b;
  }
  EXPECT_EQ(coverage_byte(std::numeric_limits<float>::denorm_min()), 0);
  EXPECT_EQ(coverage_byte(std::numeric_limits<float>::infinity()), 255);
}

// The atlas bytes of whole runs of real glyphs, pinned by hash: any change to the
// rasteriser's arithmetic that moves a single byte shows here. Cubic (CFF) and quadratic
// (TrueType) outlines, small to large sizes, the four quarter-pixel steps, and a shift that
// pushes every glyph partly outside its box on all sides.
TEST(GlyphRasterizer, GlyphRunsKeepTheirExactBytes) {
  struct Run {
    const char* what;
    bool cjk_face;
    char32_t first;
    int count;
    float px;
    int step;
    double shift;
    std::uint64_t hash;
  };
  const Run runs[] = {
      {"latin 9px", true, U'!', 94, 9.0f, 0, 0.0, 0x85d1a42a2a465ea5ull},
      {"latin 21px step 3", true, U'!', 94, 21.0f, 3, 0.0, 0xa87e8f49ce8b8565ull},
      {"cjk 14px", true, U'一', 300, 14.0f, 0, 0.0, 0xecfd97400e15adbfull},
      {"cjk 14px step 1", true, U'一', 300, 14.0f, 1, 0.0, 0x5564b4fca8eab381ull},
      {"cjk 5px step 2", true, U'一', 100, 5.0f, 2, 0.0, 0xc35f084071147916ull},
      {"cjk 33.5px", true, U'丁', 60, 33.5f, 0, 0.0, 0xec5f90b203643579ull},
      {"cjk 120px step 2", true, U'龍', 3, 120.0f, 2, 0.0, 0xad8cc4ed2bb1b721ull},
      {"cjk 14px shifted", true, U'一', 100, 14.0f, 0, -3.3, 0x864060841ab96539ull},
      {"cjk 14px shifted down", true, U'一', 100, 14.0f, 1, 2.7, 0x1ba444f120b6913full},
      {"dejavu 13px", false, U'!', 94, 13.0f, 0, 0.0, 0xe5cb4b8e12f6237dull},
      {"dejavu 40px step 1", false, U'&', 20, 40.0f, 1, 0.0, 0x3fe1717292140d54ull},
  };
  GlyphOutline outline;
  GlyphRasterizer raster;
  std::vector<std::uint8_t> bytes;
  for (const Run& run : runs) {
    const std::shared_ptr<const FontSet>& font = run.cjk_face ? testing::ui_font() : testing::dejavu_font();
    ASSERT_TRUE(font) << run.what;
    const float w = run.px / font->units_per_em();
    const float s = static_cast<float>(run.step) / 4.0f;
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    auto mix = [&](std::uint64_t v) { hash = (hash ^ v) * 0x100000001b3ull; };
    int drawn = 0;
    for (int k = 0; k < run.count; ++k) {
      const std::uint16_t glyph = font->glyph_for(run.first + static_cast<char32_t>(k));
      float x0, y0, x1, y1;
      if (glyph == 0 || !font->glyph_outline(glyph, outline) || !outline.control_box(x0, y0, x1, y1)) continue;
      const double left = std::floor(s + x0 * w), top = std::floor(-y1 * w);
      const auto width = static_cast<std::uint32_t>(std::ceil(s + x1 * w) - left);
      const auto height = static_cast<std::uint32_t>(std::ceil(-y0 * w) - top);
      raster.reset(width, height);
      raster.draw(outline, w, -w, s - left + run.shift, -top + run.shift);
      bytes.assign(std::size_t(width) * height, 0);
      raster.write_gamma_bytes(bytes.data(), width);
      mix(width);
      mix(height);
      for (std::uint8_t b : bytes) mix(b);
      ++drawn;
    }
    EXPECT_GT(drawn, run.count / 2) << run.what;
    EXPECT_EQ(hash, run.hash) << run.what << std::hex << " 0x" << hash;
  }
}

}  // namespace
}  // namespace orvel
