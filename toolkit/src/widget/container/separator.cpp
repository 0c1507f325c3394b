/*
 * Draws a straight line through the middle of its node, vertical or horizontal. Layout and
 * painting resolve the thickness through the same theme call, so the stroke matches the room
 * reserved for it.
 */
#include "toolkit/containers.h"
#include "toolkit/painter.h"

namespace orvel {

std::optional<WidgetOptions> Separator::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  return o;
}

std::int32_t Separator::min_size(const LayoutContext& context, int axis) const {
  if (!context.theme) return 0;
  // True for y on a vertical line and for x on a horizontal one.
  const bool along = (axis == 1) == vertical;
  return context.theme->spacing(along ? length : thickness);
}

std::int32_t Separator::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

void Separator::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  const std::uint32_t c = theme.color(color, 0);
  const std::int32_t t = theme.spacing(thickness);
  const std::int32_t e = extend ? theme.spacing() : 0;
  const std::int32_t W = painter.node_frame.width, H = painter.node_frame.height;
  // Both ends are pulled in by half the thickness. A 2 px line in a 100 px node runs from 1 to 99
  // px, and with an 8 px extension from -7 to 107 px.
  const std::int32_t h = t >> 1;
  // Not clipped to the node: an extended line reaches into the parent's padding.
  if (vertical)
    painter.push_line(W / 2, h - e, W / 2, H + e - h, c, t);
  else
    painter.push_line(h - e, H / 2, W + e - h, H / 2, c, t);
}

}  // namespace orvel
