// Each chart layout drawn through its pipelines on the offscreen target: at sample points
// the drawn colour is the colour a press there would pick.
#include <gtest/gtest.h>

#include <cmath>

#include "../../gpu/tests/gpu_fixture.h"
#include "../../toolkit/tests/shape_render_fixture.h"
#include "core/model/picked_color.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/painter.h"
#include "ui/color_widgets.h"

namespace orvel {
namespace {

using model::PickedColor;

// A database whose atlases exist (the shape shader binds them all), at display scale 1.
struct Resources : ResourceDatabase {
  Resources() {
    auto fonts = IconFonts::from_sources(builtin_icon_fonts());
    glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, false, 1, 1.0f)));
    glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, true, 1, 1.0f)));
    glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, false, 2, 1.0f)));
  }
};

int byte_of(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

TEST(ColorChartGpu, DrawnColoursMatchThePointerMapping) {
  ORVEL_REQUIRE_GPU(gpu);
  constexpr std::int32_t kSize = 200;
  // Coordinates on the 1/255 steps the chart record carries.
  const PickedColor hsv_color = model::picked_color_from_hsv(51 / 255.0f, 153 / 255.0f, 204 / 255.0f, 1.0f);
  const PickedColor okhsl_color = ColorForm<PickedColor>::from_okhsl(102 / 255.0f, 153 / 255.0f, 153 / 255.0f, 1.0f);
  struct Point {
    float x, y;
  };
  struct Case {
    ColorChartLayout layout;
    std::vector<Point> points;
  };
  // Main elements span 0 … 169 px (top 15) and bars 176 … 200 px in the bar layouts.
  const std::vector<Point> bar_layout{{40, 60}, {120, 50}, {70, 140}, {150, 150}, {188, 40}, {188, 120}, {188, 170}};
  const Case cases[] = {
      {ColorChartLayout::HRingSVSquare, {{70, 70}, {130, 80}, {90, 130}, {100, 8}, {8, 100}, {35, 35}, {192, 100}, {100, 192}}},
      {ColorChartLayout::HBarSVSquare, bar_layout},
      {ColorChartLayout::VBarHSSquare, bar_layout},
      {ColorChartLayout::VBarHSDisc, {{60, 80}, {100, 110}, {90, 60}, {188, 40}, {188, 120}, {188, 170}}},
      {ColorChartLayout::LBarHSDisc, {{60, 80}, {100, 110}, {90, 60}, {188, 40}, {188, 120}, {188, 170}}},
  };
  Resources resources;
  for (const Case& c : cases) {
    const PickedColor& color = c.layout == ColorChartLayout::LBarHSDisc ? okhsl_color : hsv_color;
    ColorChartControl<PickedColor> chart;
    chart.layout = c.layout;
    chart.property.value = color;
    Painter painter(&resources);
    painter.open_scope(1);
    painter.node_frame = {0, 0, kSize * 256, kSize * 256};
    chart.paint(painter, 0);
    // The markers would hide the surfaces under them.
    for (Shape& s : painter.frame.shapes)
      if (s.type() != shape_type::kCustom) s.geom[1] = 0;
    ShapeAnimation layer;
    layer.update(std::move(painter.frame), false, false);
    const testing::Image image = testing::render_shapes(gpu, resources, layer, kSize, kSize);
    for (const Point& p : c.points) {
      const float x = p.x + 0.5f, y = p.y + 0.5f;
      const PickedColor picked = color_chart_pick(c.layout, color, kSize * 256, kSize * 256, x, y, x, y);
      const auto got = image.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
      // The ring and the hue bar show the picked hue at full saturation and value.
      const ColorChartGeometry g = color_chart_geometry(c.layout, kSize * 256, kSize * 256);
      const auto lx = static_cast<std::int32_t>(x * 256), ly = static_cast<std::int32_t>(y * 256);
      const bool hue_part = c.layout == ColorChartLayout::HRingSVSquare ? !g.square_hit(lx, ly)
                            : c.layout == ColorChartLayout::HBarSVSquare ? g.bar_hit(lx, ly)
                                                                         : false;
      const ColorTriple pure = hsv_to_rgb(picked.hsv[0], 1.0f, 1.0f);
      const float want[3] = {hue_part ? pure[0] : picked.rgba.r, hue_part ? pure[1] : picked.rgba.g,
                             hue_part ? pure[2] : picked.rgba.b};
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(got[ch], byte_of(want[ch]), 2)
            << color_chart_layout_name(c.layout) << " at (" << p.x << ", " << p.y << ") channel " << ch;
      EXPECT_EQ(got[3], 255) << color_chart_layout_name(c.layout) << " at (" << p.x << ", " << p.y << ")";
    }
  }
}

}  // namespace
}  // namespace orvel
