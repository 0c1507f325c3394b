/*
 * Runs an editable text field by handing pointer, tap and key input to a controller that holds the
 * text under edit, and copying that text into the bound property after an applied edit. The input
 * handlers give the controller the same padded left and right edges that paint draws the text
 * between, so a click lands on the character seen there. Gaining and losing focus start and stop
 * the platform's text input. Paint refreshes the controller's colours and line height before
 * drawing with them.
 */
#include "toolkit/line_edit.h"

#include "toolkit/painter.h"
#include "toolkit/platform.h"

namespace orvel {
namespace {

void mark_repaint(const NodeContext& context) {
  if (LayerFlags* f = context.event.flags) {
    f->needs_paint = true;
    f->needs_render = true;
  }
}

}  // namespace

LineEdit::LineEdit(Property<std::string> edited, PropertyBinding<std::string> b)
    : binding(std::move(b)), property(std::move(edited)) {
  controller.set_text(property.value);
}

std::optional<WidgetOptions> LineEdit::options(AppDelegate*) const {
  WidgetOptions o = WidgetOptions::painted_pointer_target();
  o.focusable = 1;
  return o;
}

void LineEdit::take_state(AnyMut previous) {
  if (const LineEditController* old = previous.get<LineEditController>()) {
    // The copy brings the old text along, so the property's text must be set after it; the other
    // way round, a value changed from outside would be lost.
    controller = *old;
    controller.set_text(property.value);
  }
}

std::int32_t LineEdit::padding_px256(const Theme* theme) const {
  return theme ? theme->button_padding(0, padding) : 0;
}

std::int32_t LineEdit::min_size(const LayoutContext& context, int axis) const {
  // Width asks for nothing and takes what the layout gives; only the height depends on the font.
  if (axis == 0 || !context.resources) return 0;
  const FontScale* font = font_at(context.resources->font_scales, size_font_index);
  if (!font) return 0;
  // In 1/256 px: a line height of 5120 with padding of 1024 gives 7168, which is 28 px.
  return font->line_height + 2 * padding_px256(context.theme);
}

std::int32_t LineEdit::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

std::uint8_t LineEdit::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (!context.event.resources) return pointer_result::kStop;
  const std::int32_t p = padding_px256(context.event.theme);
  const TrackContact& contact = event.contact;
  // Without a recorded press the current position stands in for it, so the span handed to the
  // controller has no length.
  const float start_x = contact.start ? contact.start->x : contact.current.x;
  if (controller.handle_pointer(p, context.frame.width - p, *context.event.resources, start_x,
                                contact.current.x, event.x)) {
    mark_repaint(context);
  }
  return pointer_result::kStop;
}

std::uint8_t LineEdit::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  if (!context.event.resources) return 0;
  const std::int32_t p = padding_px256(context.event.theme);
  if (!controller.handle_tap(p, context.frame.width - p, *context.event.resources, event)) return 0;
  mark_repaint(context);
  return 1;
}

std::uint8_t LineEdit::handle_focused_input(const NodeContext& context, FocusedInput input) {
  if (context.event.platform && controller.apply_edit(input, *context.event.platform)) {
    // The text goes into the property before the report, which is given that property. An applied
    // edit counts as a commit, so there is no separate confirm step.
    property.value = controller.text;
    report(context, binding, binding.on_commit, property);
  }
  // A focused field keeps every key and text event, handled or not.
  return 1;
}

void LineEdit::on_focus_gained(const NodeContext& context) {
  if (context.event.platform) {
    // The rectangle is given by its edges, not its size: x 2560 with width 25600 has its right
    // edge at 28160.
    const LayoutRecord& r = context.frame;
    context.event.platform->start_text_input(TextInputRect{
        r.x, r.y, static_cast<std::int32_t>(std::int64_t{r.x} + r.width),
        static_cast<std::int32_t>(std::int64_t{r.y} + r.height)});
  }
  controller.select_all();
}

void LineEdit::on_focus_lost(const NodeContext& context) {
  if (context.event.platform) context.event.platform->stop_text_input();
}

void LineEdit::paint(Painter& painter, std::uint8_t mode) {
  if (mode != 0 || !painter.theme) return;
  const Theme& theme = *painter.theme;
  // Colours and the line height follow the theme and fonts of the frame.
  controller.text_color = theme.color(ColorRef::text(0), 0);
  controller.placeholder_color = theme.color(ColorRef::text(1), 0);
  controller.composition_color = controller.text_color;
  if (auto accent = theme.outline_style(OutlineStyle::AccentOutline)) {
    controller.selection_color = accent->stroke;
    controller.cursor_color = accent->stroke;
  }
  const FontScale* font =
      painter.resources ? font_at(painter.resources->font_scales, controller.font_index) : nullptr;
  // With no font the line height is cleared, so a value from an earlier frame does not linger.
  controller.line_height = font ? std::optional(font->line_height) : std::nullopt;

  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  painter.push_box(0, 0, w, h, theme.box_style(background, 0));
  if (painter.focused) {
    if (auto outline = theme.outline_style(OutlineStyle::AccentOutline)) painter.push_box(0, 0, w, h, *outline);
  }
  const std::int32_t p = padding_px256(&theme);
  paint_line_edit_text(controller, p, p, w - p, h - p, painter, painter.focused);
}

}  // namespace orvel
