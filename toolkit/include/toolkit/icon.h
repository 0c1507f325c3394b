#pragma once
// One glyph of an icon font, named "namespace::icon", centred in its node.
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

class Icon : public WidgetOf<Icon> {
 public:
  explicit Icon(std::string_view name) : name(name) {}

  std::string name;
  ColorRef color = ColorRef::text(0);
  std::uint8_t icon_style = 0;  // the theme maps it to an icon font

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  // The icon font's glyph size (1/256 px); 0 when the style maps to no loaded icon font.
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  // Draws in state 0 only. An unknown name draws the fallback glyph and, unless it is
  // "TODO" or "__fallback__", logs "Icon not found: {} in Base16|Base24" on every paint.
  void paint(Painter& painter, std::uint8_t mode) override;
};

}  // namespace orvel
