#pragma once
// The toolkit's clickable container and the builders views make their buttons with. A
// button never runs code: it emits clones of outputs fixed when it was built.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "toolkit/frame_output.h"
#include "toolkit/layout.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

// A key that triggers a button; the three flags must match the key event's exactly.
struct KeyShortcut {
  std::uint32_t key = 0;
  std::uint8_t released = 0;  // not used for matching
  std::uint8_t shift = 0;
  std::uint8_t command = 0;  // Control or Command
  std::uint8_t alt = 0;
  friend bool operator==(const KeyShortcut&, const KeyShortcut&) = default;
};

enum class ButtonHighlight : std::uint8_t { BoxPerState = 0, AccentOutline = 1, NoHighlight = 2 };

class Button : public Widget, public PreparedOutputSource {
 public:
  Button() = default;
  Button(const Button& other);

  std::optional<FrameOutput> press_output;
  std::optional<FrameOutput> pre_click_output;
  std::optional<FrameOutput> click_output;
  std::optional<KeyShortcut> shortcut;
  std::optional<SizeRef> padding = SizeRef{0, 0x100};  // resolved by `Theme::button_padding`
  std::unique_ptr<FrameOutput> tap_output;
  std::unique_ptr<FrameOutput> double_tap_output;
  BoxStyleRef style = BoxStyleRef::surface(0);
  ButtonHighlight highlight = ButtonHighlight::BoxPerState;

  std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Button>(*this); }
  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void arrange(LayoutContext& context) override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  bool handle_shortcut(const NodeContext& context, const ShortcutInput& shortcut) override;
  std::uint8_t cursor_kind() const override { return 1; }
  void paint(Painter& painter, std::uint8_t mode) override;

  // The click output (empty when there is none).
  const FrameOutput& prepared_output() const override;

 private:
  std::int32_t resolved_padding(const LayoutContext& context) const;
};

// A filled button holding a centred label of `text`.
Node text_button(std::string_view text, FrameOutput output);
// The same without a box at rest (only the hover and pressed repaints draw).
Node text_button_plain(std::string_view text, FrameOutput output);
// A plain button of fixed size holding a centred icon of `icon_name`.
Node icon_button(std::string_view icon_name, FrameOutput output);
// A plain button 60 px high holding an icon above a centred label.
Node icon_text_button(std::string_view text, std::string_view icon_name, FrameOutput output);
// The column such buttons hold: the named icon above a centred label of `text`, both across
// the column's width, `spacing` apart.
Node icon_over_label(std::string_view icon_name, std::string_view text, SizeRef spacing);

// Places each child inside padding P by its own node alignment on both axes: start at P,
// centre at P + ((W − 2P − c) >> 1), end at W − P − c.
void arrange_inside_padding(Node& node, std::int32_t padding);

}  // namespace orvel
