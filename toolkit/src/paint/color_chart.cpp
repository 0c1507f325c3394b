#include "toolkit/color_chart.h"

#include <array>
#include <string_view>

namespace orvel {

std::string color_chart_name(ColorChartKind kind) {
  static constexpr std::array<std::string_view, kColorChartKindCount> kNames = {
      "hsv_square",       "hsl_square",         "sv_square",        "sl_square",
      "hsv_disc",         "hsl_disc",           "h_ring",           "h_vertical_bar",
      "h_horizontal_bar", "s_vertical_bar",     "s_horizontal_bar", "v_vertical_bar",
      "v_horizontal_bar", "l_vertical_bar",     "l_horizontal_bar", "r_vertical_bar",
      "r_horizontal_bar", "g_vertical_bar",     "g_horizontal_bar", "b_vertical_bar",
      "b_horizontal_bar", "a_vertical_bar",     "a_horizontal_bar"};
  return std::string(kNames[static_cast<std::size_t>(kind)]);
}

std::string color_chart_pipeline_label(ColorChartKind kind) {
  const std::string prefix = "toolkit::widget::property::color::";
  const auto k = static_cast<std::uint8_t>(kind);
  if (k >= static_cast<std::uint8_t>(ColorChartKind::RVerticalBar) &&
      k <= static_cast<std::uint8_t>(ColorChartKind::BHorizontalBar)) {
    const std::string name = color_chart_name(kind);
    const bool vertical = (k - static_cast<std::uint8_t>(ColorChartKind::RVerticalBar)) % 2 == 0;
    return prefix + name.substr(0, 1) + "_bar::pipeline_" + (vertical ? "vertical" : "horizontal");
  }
  return prefix + color_chart_name(kind) + "::pipeline";
}

}  // namespace orvel
