#pragma once
// Plain building blocks of forms: a padded box with a themed box behind its children, a
// themed line, an invisible spacer, and the builders views lay out their nodes with.
// Lengths are `SizeRef`s of the theme's spacing unit unless stated.
#include <cstdint>
#include <optional>
#include <string_view>

#include "toolkit/layout.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

class PaddedBox : public WidgetOf<PaddedBox> {
 public:
  BoxStyleRef style = BoxStyleRef::overlay();  // Overlay: no box
  std::optional<SizeRef> padding = SizeRef{0, 0x100};
  bool block_pointer = false;  // swallow pointer events that reach the box

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void arrange(LayoutContext& context) override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

class Separator : public WidgetOf<Separator> {
 public:
  std::optional<SizeRef> length = SizeRef{0, 0x100};    // minimum length along the line
  std::optional<SizeRef> thickness = SizeRef{256, 0};  // and the size across it
  ColorRef color = ColorRef::surface();
  bool vertical = false;
  bool extend = true;  // the line runs one spacing unit beyond both ends of the node

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

// Takes part in layout like a padded box; neither it nor anything below it paints or
// takes pointer events.
class PaddingSpacer : public WidgetOf<PaddingSpacer> {
 public:
  std::optional<SizeRef> padding = SizeRef{0, 0};

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void arrange(LayoutContext& context) override;
};

// A row (direction 0) or column (1) with `gap` between its children (none when absent);
// the second form takes the gap in 1/256 of the spacing unit.
Node flex_box(std::uint8_t direction, std::optional<SizeRef> gap = std::nullopt);
Node flex_box(std::uint8_t direction, std::uint16_t gap_factor);
// An empty padded box drawing `style` behind its children; `block_pointer` as the box's.
Node padded_box(BoxStyleRef style, std::optional<SizeRef> padding, bool block_pointer = false);
// `node` taking a share of the free space across (`x`) and down (`y`) when 1.
Node grown(Node node, std::uint8_t x, std::uint8_t y);

// A row: the label of `text` (end-aligned) in an unboxed padded box, then `node`; both
// halves share the free width. The row's identity is the text.
Node labeled_row(std::string_view text, Node node);
// A column: the label of `text`, then `node`. Its identity is the text.
Node labeled_column(std::string_view text, Node node);
// A section card with a title row (and `header_extra` after the title) and, when present,
// `content` below an invisible separator. Its identity is the title.
Node labeled_section(std::string_view title, std::optional<Node> header_extra, std::optional<Node> content);
// A card holding a blue accent bar and `node`.
Node wrap_in_row(Node node);
// Appends each present node to the container's children in order and returns it.
Node collect_three_optional_children(Node container, std::optional<Node> a, std::optional<Node> b,
                                     std::optional<Node> c);

}  // namespace orvel
