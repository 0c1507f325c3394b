/*
 * Shows the primary and secondary paint colours of the first editable domain as two overlapping
 * boxes that can be clicked. The colours are cached in the widget: options() reads them from the
 * editor state, and paint() sees only the cache, so a colour change appears once options() has run
 * again. Clicks go to an overlay button child that covers the swatch and carries a clone of the
 * click output.
 */
#include "ui/domain_color_swatch.h"

#include <algorithm>
#include <utility>

#include "core/state/app_message.h"
#include "toolkit/app_delegate.h"
#include "toolkit/button.h"
#include "toolkit/painter.h"
#include "toolkit/theme.h"
#include "ui/color_section.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

constexpr model::Color kNoDomainGrey{0.5f, 0.5f, 0.5f, 1.0f};

// The negated test also catches NaN, which fails the comparison, so the cast never meets a value
// outside 0 to 255. Fractions are cut off, not rounded: 0.5 scales to 127.5 and gives 127.
std::uint32_t channel_byte(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
}

}  // namespace

DomainColorSwatch::DomainColorSwatch(const DomainColorSwatch& other)
    : on_click(other.on_click.clone()),
      primary_color(other.primary_color),
      secondary_color(other.secondary_color),
      size(other.size) {}

// Called from the const options(), so the two colours it writes must be mutable. The scan stops at
// the first domain with editing enabled; later editable domains have no effect on the swatch.
void DomainColorSwatch::refresh_colors(const EditorState& state) const {
  const model::DomainContainer& domains = state.model.domains;
  const model::Domain* editable = nullptr;
  for (model::Index i = 0; i < domains.domain_count() && !editable; ++i)
    if (domains.domain(i)->edit_enabled) editable = domains.domain(i);
  if (!editable) {
    primary_color = secondary_color = kNoDomainGrey;
    return;
  }
  // A colour cell held for writing while views build is a broken invariant: borrow() stops.
  const auto colors = editable->paint_color.borrow();
  primary_color = colors->primary.value.rgba;
  secondary_color = colors->secondary.value.rgba;
}

std::optional<WidgetOptions> DomainColorSwatch::options(AppDelegate* app) const {
  // Without an application or an EditorState behind it, the colours cached earlier stay as they
  // are.
  if (app)
    if (const EditorState* state = app->as_any().get<EditorState>()) refresh_colors(*state);
  WidgetOptions options;
  options.paints = 1;
  return options;
}

std::optional<std::vector<Node>> DomainColorSwatch::build_children(AppDelegate*, const NodeAddress&) {
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->highlight = ButtonHighlight::NoHighlight;
  button->click_output = on_click.clone();
  Node node(std::move(button));
  // Scaled by 256 like the lengths in paint(): a size of 60 becomes 15360.
  node.min_override = Size2{size * 256, size * 256};
  node.preferred_override = Size2{size * 256, size * 256};
  node.fill = {1, 0};
  std::vector<Node> children;
  children.push_back(std::move(node));
  return children;
}

// Divides by alpha before packing, so premultiplied input comes out straight, with red in the
// lowest byte and alpha in the highest. For {0.25, 0, 0, 0.5}, red becomes 0.5 and then 127, alpha
// 127, and the result is 0x7F00007F. Zero, negative or NaN alpha returns 0 before the division.
std::uint32_t swatch_color_bytes(const model::Color& color) {
  if (!(color.a > 0.0f)) return 0;
  const std::uint32_t r = channel_byte(color.r / color.a), g = channel_byte(color.g / color.a),
                      b = channel_byte(color.b / color.a), a = channel_byte(color.a);
  return r | g << 8 | b << 16 | a << 24;
}

void DomainColorSwatch::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  // Just the corner shape follows the theme; stroke and fills are set here.
  const BoxStyle theme_box = painter.theme->box_style(BoxStyleRef::surface(1), 0);
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  constexpr std::int32_t kShift = 8 * 256;
  BoxStyle box;
  box.stroke = 0xFF808080u;
  box.stroke_width = 2 * 256;
  box.corner_radius = theme_box.corner_radius;
  box.shape_param_a = theme_box.shape_param_a;
  box.shape_param_b = theme_box.shape_param_b;
  box.fill = swatch_color_bytes(secondary_color);
  // The secondary box goes first so that the primary one covers it where they overlap. Both are
  // kShift smaller than the frame, which leaves room for the offset.
  painter.push_box(kShift, kShift, w - kShift, h - kShift, box);
  box.fill = swatch_color_bytes(primary_color);
  painter.push_box(0, 0, w - kShift, h - kShift, box);
}

Node domain_color_swatch(FrameOutput on_click, std::int32_t size) {
  return Node(std::make_unique<DomainColorSwatch>(std::move(on_click), size));
}

Node color_popover_swatch() { return domain_color_swatch(open_color_popover(), 60); }

Node swap_colors_swatch() {
  return domain_color_swatch(
      send(AppMessage::SwapAllDomainPaintColors{}), 40);
}

}  // namespace orvel
