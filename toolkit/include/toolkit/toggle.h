#pragma once
// Two property widgets for a flag: the toggle button, a box reading "OFF" or "ON", and the
// switch, a pill with a sliding knob. Both flip their copy of the flag when a pointer is
// released over them and report the new value through `on_commit`.
#include <cstdint>
#include <optional>

#include "toolkit/layout.h"
#include "toolkit/property.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

// The look of a box showing one line of centred text.
struct TextBoxStyle {
  BoxStyleRef box = BoxStyleRef::surface(0);         // at rest
  BoxStyleRef active_box = BoxStyleRef::surface(2);  // over `box` while active
  std::optional<SizeRef> padding = SizeRef{0, 0x100};  // vertical, in padding units
  ColorRef text_color = ColorRef::text(0);
  std::uint8_t font_index = 0;
};

// Line height of the style's font plus twice its padding (1/256 px); 0 when the font index
// names no loaded font or there is no theme.
std::int32_t text_box_height(const TextBoxStyle& style, const LayoutContext& context);

class Toggle : public WidgetOf<Toggle> {
 public:
  PropertyBinding<bool> binding;  // only `on_commit` is used
  Property<bool> property;
  TextBoxStyle style;

  // The toggle with `binding` in place of its own.
  static Toggle with_binding(Toggle toggle, PropertyBinding<bool> binding);

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

class Switch : public WidgetOf<Switch> {
 public:
  PropertyBinding<bool> binding;
  Property<bool> property;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  // Across: the theme's gap 3; along: twice that.
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

}  // namespace orvel
