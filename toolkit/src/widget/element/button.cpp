/*
 * Implements a clickable box and the helpers that build ready-made node trees around it. Layout
 * first measures the children with the theme's padding, then arranges them inside that same
 * padding. Pointer, tap and shortcut input is answered by emitting a clone of a stored output, so
 * the stored one remains for the next click. Painting draws a single themed box whose look depends
 * on the mode and the highlight setting. The builder functions fill in the button before moving it
 * into its node, then attach a centred label, icon or column.
 */
#include "toolkit/button.h"

#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

std::optional<FrameOutput> clone_of(const std::optional<FrameOutput>& o) {
  return o ? std::optional<FrameOutput>(o->clone()) : std::nullopt;
}
std::unique_ptr<FrameOutput> clone_of(const std::unique_ptr<FrameOutput>& o) {
  return o ? std::make_unique<FrameOutput>(o->clone()) : nullptr;
}

// Gives a child's offset along one axis: 0 puts it after the leading padding, 1 in the middle, and
// other values against the trailing padding. With length 100, padding 10 and child 30, inner is 50
// and the results are 10, 35 and 60. A child too big for the space makes inner negative, so when
// centred it overhangs both sides about equally. The sums use 64 bits so that doubling the padding
// cannot overflow.
std::int32_t place(std::uint8_t align, std::int32_t padding, std::int32_t length, std::int32_t child) {
  const std::int64_t inner = std::int64_t{length} - 2 * std::int64_t{padding} - child;
  if (align == 0) return padding;
  if (align == 1) return static_cast<std::int32_t>(padding + (inner >> 1));
  return static_cast<std::int32_t>(std::int64_t{length} - padding - child);
}

// Zero fill leaves the node at its own size, and alignment 1 on both axes makes place() choose the
// middle.
Node centred(Node node) {
  node.fill = {0, 0};
  node.align_x = 1;
  node.align_y = 1;
  return node;
}

}  // namespace

// Reads sizes that measuring must have set already. Each child is placed on its own against the
// whole padded area, so several children would overlap instead of lining up.
void arrange_inside_padding(Node& node, std::int32_t padding) {
  for (Node& child : node.children) {
    child.offset[0] = place(child.align_x, padding, node.size[0], child.size[0]);
    child.offset[1] = place(child.align_y, padding, node.size[1], child.size[1]);
  }
}

// Outputs are copied through clone(), so the new button owns its own set and an unset output stays
// unset.
Button::Button(const Button& other)
    : Widget(other),
      PreparedOutputSource(other),
      press_output(clone_of(other.press_output)),
      pre_click_output(clone_of(other.pre_click_output)),
      click_output(clone_of(other.click_output)),
      shortcut(other.shortcut),
      padding(other.padding),
      tap_output(clone_of(other.tap_output)),
      double_tap_output(clone_of(other.double_tap_output)),
      style(other.style),
      highlight(other.highlight) {}

std::optional<WidgetOptions> Button::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  o.pointer_mode = 1;
  return o;
}

// Without a theme the padding counts as 0, whatever the button's own padding field says.
std::int32_t Button::resolved_padding(const LayoutContext& context) const {
  return context.theme ? context.theme->button_padding(0, padding) : 0;
}

// Counts the padding on both sides and nothing for the children; a resolved padding of 512 gives
// 1024.
std::int32_t Button::min_size(const LayoutContext& context, int) const {
  return 2 * resolved_padding(context);
}

std::int32_t Button::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

// Must use the same padding as arrange(), or the children would be sized for a different area than
// the one they are placed in.
void Button::measure(LayoutContext& context, int axis, bool stretch) {
  layout_children_along_axis(resolved_padding(context), axis, stretch, context);
}

void Button::arrange(LayoutContext& context) {
  arrange_inside_padding(context.node, resolved_padding(context));
}

// An event that was already handled emits nothing. Phase 0 sends the press output and phase 3 the
// click outputs; other phases emit nothing but are still reported as handled.
std::uint8_t Button::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (event.handled) return pointer_result::kHandled;
  if (event.phase == 0 && press_output) context.emit(press_output->clone());
  if (event.phase == 3) {
    // The pre-click output goes out first, so whatever it carries is emitted ahead of the click
    // itself.
    if (pre_click_output) context.emit(pre_click_output->clone());
    if (click_output) context.emit(click_output->clone());
  }
  return pointer_result::kHandled;
}

std::uint8_t Button::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  const std::unique_ptr<FrameOutput>* output =
      event.kind == TrackEventKind::TapClick         ? &tap_output
      : event.kind == TrackEventKind::DoubleTapClick ? &double_tap_output
                                                     : nullptr;
  // The first test covers event kinds that have no output here, the second a tap output that was
  // never set. Both return 0, which reports the event as not taken.
  if (!output || !*output) return 0;
  context.emit((*output)->clone());
  return 1;
}

// Reacts to the key going down, with shift, command and alt matching exactly, so an extra modifier
// prevents a match. A match returns true even if there is no click output, and it does not send
// the press or pre-click outputs.
bool Button::handle_shortcut(const NodeContext& context, const ShortcutInput& input) {
  if (input.released) return false;
  if (!shortcut || shortcut->key != input.key) return false;
  if (shortcut->shift != input.shift || shortcut->command != input.command || shortcut->alt != input.alt)
    return false;
  if (click_output) context.emit(click_output->clone());
  return true;
}

void Button::paint(Painter& painter, std::uint8_t mode) {
  if (!painter.theme) return;
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  // Without a highlight the box is drawn in mode 0 alone, so the other modes add nothing on top.
  if (highlight == ButtonHighlight::NoHighlight && mode != 0) return;
  if (highlight == ButtonHighlight::AccentOutline && mode != 0) {
    BoxStyle box;
    box.stroke = painter.theme->color(ColorRef::outline(OutlineStyle::AccentTint), mode);
    // The radius comes from the mode 0 box, so the outline follows the corners of the resting
    // shape. Mode 1 gets half the stroke width of the other non-zero modes.
    box.corner_radius = painter.theme->box_style(style, 0).corner_radius;
    box.stroke_width = mode == 1 ? 256 : 512;
    painter.push_box(0, 0, w, h, box);
    return;
  }
  painter.push_box(0, 0, w, h, painter.theme->box_style(style, mode));
}

const FrameOutput& Button::prepared_output() const {
  // The function returns a reference, so the empty result needs static storage to outlive the
  // call.
  static const FrameOutput kNone;
  return click_output ? *click_output : kNone;
}

namespace {

Node button_node(BoxStyleRef style, FrameOutput output) {
  auto button = std::make_unique<Button>();
  button->click_output = std::move(output);
  button->style = style;
  Node node(std::move(button));
  // Fills the horizontal axis and keeps its own height; callers that want a compact button reset
  // this.
  node.fill = {1, 0};
  return node;
}

}  // namespace

Node text_button(std::string_view text, FrameOutput output) {
  Node node = button_node(BoxStyleRef::surface(0), std::move(output));
  node.push_child(centred(Node(std::make_unique<Label>(text))));
  return node;
}

Node text_button_plain(std::string_view text, FrameOutput output) {
  Node node = button_node(BoxStyleRef::overlay(), std::move(output));
  node.push_child(centred(Node(std::make_unique<Label>(text))));
  return node;
}

Node icon_button(std::string_view icon_name, FrameOutput output) {
  Node node = button_node(BoxStyleRef::overlay(), std::move(output));
  // Undoes the horizontal fill set by button_node, so the button does not spread across its
  // parent.
  node.fill = {0, 0};
  node.push_child(centred(Node(std::make_unique<Icon>(icon_name))));
  return node;
}

Node icon_over_label(std::string_view icon_name, std::string_view text, SizeRef spacing) {
  Node column = Node::container(1);
  // The cast is valid only while Node::container returns a node whose widget is a FlexBox.
  static_cast<FlexBox&>(*column.widget).spacing = spacing;
  Node icon(std::make_unique<Icon>(icon_name));
  icon.fill = {1, 0};
  auto label = std::make_unique<Label>(text);
  // The label's node fills the column's width, so the text has to be aligned by the label itself
  // and not by its node.
  label->h_align = 1;
  Node label_node(std::move(label));
  label_node.fill = {1, 0};
  column.push_child(std::move(icon));
  column.push_child(std::move(label_node));
  return column;
}

Node icon_text_button(std::string_view text, std::string_view icon_name, FrameOutput output) {
  Node node = button_node(BoxStyleRef::overlay(), std::move(output));
  // Sizes are in 1/256 pixel, so the height given here is 60 pixels, or 15360 units.
  node.min_override = Size2{0, 60 * 256};
  node.preferred_override = Size2{0, 60 * 256};
  node.push_child(centred(icon_over_label(icon_name, text, SizeRef{0, 0x80})));
  return node;
}

}  // namespace orvel
