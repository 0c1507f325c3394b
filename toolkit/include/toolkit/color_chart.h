#pragma once
// The colour charts of the colour pickers: their kinds and the names of their pipelines.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvel {

// The number is the index of the chart's pipeline.
enum class ColorChartKind : std::uint8_t {
  HsvSquare, HslSquare, SvSquare, SlSquare, HsvDisc, HslDisc, HRing,
  HVerticalBar, HHorizontalBar, SVerticalBar, SHorizontalBar, VVerticalBar, VHorizontalBar,
  LVerticalBar, LHorizontalBar, RVerticalBar, RHorizontalBar, GVerticalBar, GHorizontalBar,
  BVerticalBar, BHorizontalBar, AVerticalBar, AHorizontalBar,
};
inline constexpr std::size_t kColorChartKindCount = 23;

// "hsv_square", "r_vertical_bar", …: the middle of the chart's entry-point names.
std::string color_chart_name(ColorChartKind kind);
// "toolkit::widget::property::color::hsv_square::pipeline", and for the red, green and blue
// bars "toolkit::widget::property::color::r_bar::pipeline_vertical".
std::string color_chart_pipeline_label(ColorChartKind kind);

}  // namespace orvel
