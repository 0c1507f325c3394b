#pragma once
// The single-line text field: a property widget over a text `Property`. The text follows
// the owner's property every frame; caret, selection and composition survive rebuilds.
// Each handled key or text event reports the edited text through `on_commit`.
#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/layout.h"
#include "toolkit/line_edit_controller.h"
#include "toolkit/property.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

class LineEdit final : public WidgetOf<LineEdit> {
 public:
  PropertyBinding<std::string> binding;  // only `on_commit` is used
  LineEditController controller;
  Property<std::string> property;
  BoxStyleRef background = BoxStyleRef::surface(0);
  std::optional<SizeRef> padding = SizeRef{0, 0x100};  // one padding unit on every side
  std::uint8_t size_font_index = 0;                     // its line height sets the height

  LineEdit(Property<std::string> edited, PropertyBinding<std::string> binding);

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&controller); }
  // Takes the previous controller whole, then the owner's text.
  void take_state(AnyMut previous) override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  std::uint8_t handle_focused_input(const NodeContext& context, FocusedInput input) override;
  void on_focus_gained(const NodeContext& context) override;
  void on_focus_lost(const NodeContext& context) override;
  std::uint8_t cursor_kind() const override { return 2; }
  void paint(Painter& painter, std::uint8_t mode) override;

 private:
  std::int32_t padding_px256(const Theme* theme) const;
};

}  // namespace orvel
