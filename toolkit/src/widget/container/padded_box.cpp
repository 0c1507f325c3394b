/*
 * Two containers that inset their children by a theme padding. PaddedBox also paints a box behind
 * them and takes pointer events according to its style, while PaddingSpacer only makes room. In
 * both, measure and arrange resolve the padding through the same helper and have to agree, or
 * children would be placed at an inset they were not sized for.
 */
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

// Without a theme the padding is 0. An unset padding is passed on for the theme to resolve.
std::int32_t panel_padding(const LayoutContext& context, const std::optional<SizeRef>& padding) {
  return context.theme ? context.theme->padding(0, padding) : 0;
}

}  // namespace

std::optional<WidgetOptions> PaddedBox::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = style.kind != BoxStyleRef::Overlay;
  o.standalone_paint = 0;
  // The same three-way choice as in handle_pointer; change both together. Blocking wins over the
  // style, and an overlay lets events through.
  o.pointer_mode = block_pointer ? 1 : style.kind != BoxStyleRef::Overlay ? 2 : 0;
  return o;
}

std::int32_t PaddedBox::min_size(const LayoutContext& context, int) const {
  // Padding counts on both sides: 8 px (2048) gives 4096.
  return 2 * panel_padding(context, padding);
}

std::int32_t PaddedBox::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

void PaddedBox::measure(LayoutContext& context, int axis, bool stretch) {
  layout_children_along_axis(panel_padding(context, padding), axis, stretch, context);
}

void PaddedBox::arrange(LayoutContext& context) {
  arrange_inside_padding(context.node, panel_padding(context, padding));
}

std::uint8_t PaddedBox::handle_pointer(const NodeContext&, const PointerEvent&) {
  if (block_pointer) return pointer_result::kStop;
  return style.kind != BoxStyleRef::Overlay ? pointer_result::kHandled : pointer_result::kPass;
}

void PaddedBox::paint(Painter& painter, std::uint8_t mode) {
  // Overlay is not tested here, since options already turns painting off for it.
  if (mode != 0 || !painter.theme) return;
  painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height,
                   painter.theme->box_style(style, 0));
}

std::optional<WidgetOptions> PaddingSpacer::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 0;
  o.paints_children = 0;
  o.standalone_paint = 0;
  return o;
}

std::int32_t PaddingSpacer::min_size(const LayoutContext& context, int) const {
  return 2 * panel_padding(context, padding);
}

std::int32_t PaddingSpacer::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

void PaddingSpacer::measure(LayoutContext& context, int axis, bool stretch) {
  layout_children_along_axis(panel_padding(context, padding), axis, stretch, context);
}

void PaddingSpacer::arrange(LayoutContext& context) {
  arrange_inside_padding(context.node, panel_padding(context, padding));
}

}  // namespace orvel
