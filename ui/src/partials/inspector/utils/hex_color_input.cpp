/*
 * A one-line text field for editing a colour as hex digits. Each edit that yields a new valid
 * colour updates the property at once: the first one reports begin, and every one reports change.
 * The commit follows when the focus is lost, or on Escape if the binding has a change callback.
 * state.pending marks an edit between begin and commit, and take_state carries it over when the
 * widget is replaced. Without focus the field shows the property's colour, not the text last
 * typed.
 */
#include <algorithm>

#include "color_widget_support.h"
#include "core/model/picked_color.h"
#include "toolkit/font_set.h"
#include "toolkit/key.h"
#include "toolkit/painter.h"
#include "toolkit/platform.h"
#include "toolkit/toggle.h"
#include "ui/color_widgets.h"

namespace orvel {
namespace {

constexpr SizeRef kPadding{0, 0x100};

// Pointer, tap and paint code share this value, so clicks land on the characters drawn. Without a
// theme it is 0.
std::int32_t padding_of(const Theme* theme) { return theme ? theme->button_padding(0, kPadding) : 0; }

enum class Leave { kNo, kApply, kRestore };

// Return applies the field; Escape (after an input method's composition is cancelled) puts
// back the colour from before the edit. Either way the focus goes to the layer's root, which
// takes no keys, and losing it commits what is pending.
Leave leaves_field(const FocusedInput& input, bool composing) {
  const auto* k = std::get_if<ShortcutInput>(&input);
  // Key releases are ignored, so a key acts once, on its press.
  if (!k || k->released) return Leave::kNo;
  const Key key = key_from_code(k->key);
  if (key == Key::Enter) return Leave::kApply;
  // During a composition Escape gives kNo and goes on to the line editor as ordinary input.
  return key == Key::Escape && !composing ? Leave::kRestore : Leave::kNo;
}

}  // namespace

// Replaces the rgba and works out HSV and HSL afresh, unless the new colour is fully transparent.
// "#FF000000" parses to four zeros, so its hue is gone; keeping the current HSV and HSL lets the
// old hue return once alpha is raised.
template <>
model::PickedColor hex_candidate(const model::Color& parsed, const model::PickedColor& current) {
  model::PickedColor out = current;
  out.rgba = parsed;
  if (parsed.a > 0.0f) {
    const ColorTriple rgb = unpremultiply(model::to_rgba(parsed));
    const ColorTriple hsv = rgb_to_hsv(rgb[0], rgb[1], rgb[2]);
    out.hsv = {hsv[0], hsv[1], hsv[2]};
    const ColorTriple hsl = linear_rgba_to_okhsl(model::to_rgba(parsed));
    out.hsl = {hsl[0], hsl[1], hsl[2]};
  }
  return out;
}

// A plain colour holds nothing besides its rgba, so there is nothing to keep from the current one.
template <>
model::Color hex_candidate(const model::Color& parsed, const model::Color&) {
  return parsed;
}

template <class V>
std::optional<WidgetOptions> HexColorInput<V>::options(AppDelegate*) const {
  WidgetOptions o = WidgetOptions::painted_pointer_target();
  // Typing needs the keyboard focus, which the pointer options aren't relied on to grant.
  o.focusable = 1;
  return o;
}

// Text, cursor and selection are taken over in any case, the colours only while an edit is
// pending.
template <class V>
void HexColorInput<V>::take_state(AnyMut previous) {
  const HexEditState<V>* old = previous.get<HexEditState<V>>();
  if (!old) return;
  state.edit.text = old->edit.text;
  state.edit.cursor = old->edit.cursor;
  state.edit.selection = old->edit.selection;
  state.pending = old->pending;
  if (old->pending) {
    state.pending_color = old->pending_color;
    state.color_before_edit = old->color_before_edit;
    // The new widget may have been built with an older colour; the uncommitted one takes its place
    // so that the edit isn't lost.
    property.value = old->pending_color;
  }
}

template <class V>
std::int32_t HexColorInput<V>::min_size(const LayoutContext& context, int axis) const {
  if (axis == 0) return 0;
  TextBoxStyle style;
  style.font_index = font_index;
  style.padding = kPadding;
  return text_box_height(style, context);
}

template <class V>
std::int32_t HexColorInput<V>::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

// Moves the cursor or selection within the text area, which is inset by the padding on both sides.
// Without a recorded press the current position serves as the start. The event is stopped in every
// case.
template <class V>
std::uint8_t HexColorInput<V>::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (!context.event.resources) return pointer_result::kStop;
  const std::int32_t p = padding_of(context.event.theme);
  const TrackContact& contact = event.contact;
  const float start_x = contact.start ? contact.start->x : contact.current.x;
  if (state.edit.handle_pointer(p, context.frame.width - p, *context.event.resources, start_x, contact.current.x,
                                event.x))
    colorui::mark_repaint(context);
  return pointer_result::kStop;
}

template <class V>
std::uint8_t HexColorInput<V>::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  if (!context.event.resources) return 0;
  const std::int32_t p = padding_of(context.event.theme);
  if (!state.edit.handle_tap(p, context.frame.width - p, *context.event.resources, event)) return 0;
  colorui::mark_repaint(context);
  return 1;
}

// Returns 1 on every path, so input is also reported as handled when it changes nothing.
template <class V>
std::uint8_t HexColorInput<V>::handle_focused_input(const NodeContext& context, FocusedInput input) {
  if (!context.event.platform) return 1;
  if (const Leave leave = leaves_field(input, state.edit.composition.has_value()); leave != Leave::kNo) {
    if (leave == Leave::kRestore && state.pending) {
      // Cleared before the focus moves away; otherwise on_focus_lost would commit the same edit
      // again.
      state.pending = false;
      property.value = state.color_before_edit;
      // A target that followed the typing live gets the old colour back as the edit's end;
      // one told only at the end has seen nothing.
      if (binding.on_change) report(context, binding, binding.on_commit, property);
      colorui::mark_repaint(context);
    }
    if (context.event.focus_request) *context.event.focus_request = NodeAddress{context.event.layer_id, {}};
    return 1;
  }
  // Copied before apply_edit, which changes the text in place.
  const std::string before = state.edit.text;
  const std::optional<model::Color> old_color = parse_hex_color(before);
  if (!state.edit.apply_edit(input, *context.event.platform)) return 1;
  colorui::mark_repaint(context);
  // Cursor and selection moves need the repaint above but leave the colour alone.
  if (state.edit.text == before) return 1;
  const std::optional<model::Color> parsed = parse_hex_color(state.edit.text);
  // Half-typed text such as "#FF00" doesn't parse, so the last valid colour stays. A change of
  // spelling only, such as "ff" to "FF", gives the same colour and isn't an edit.
  if (!parsed || parsed == old_color) return 1;
  const V candidate = hex_candidate(*parsed, property.value);
  if (candidate == property.value) return 1;
  // Runs once per edit, before the value is replaced: on_begin carries the old colour, and later
  // keystrokes can't overwrite the one Escape restores.
  if (!state.pending) {
    state.color_before_edit = property.value;
    report(context, binding, binding.on_begin, property);
  }
  property.value = candidate;
  // Kept in the state as well, because take_state can read the old widget's state but not its
  // property.
  state.pending_color = candidate;
  state.pending = true;
  report(context, binding, binding.on_change, property);
  return 1;
}

// Replaces the text with the property's present colour, then selects it, so the first character
// typed overwrites the whole. select_all has to come after set_text to cover the new text.
template <class V>
void HexColorInput<V>::on_focus_gained(const NodeContext& context) {
  state.edit.set_text(format_hex_color(ColorForm<V>::rgba(property.value)));
  if (context.event.platform) {
    const LayoutRecord& r = context.frame;
    // The rectangle takes right and bottom edges, not sizes, and the sums are done in 64 bits to
    // avoid signed overflow.
    context.event.platform->start_text_input(
        TextInputRect{r.x, r.y, static_cast<std::int32_t>(std::int64_t{r.x} + r.width),
                      static_cast<std::int32_t>(std::int64_t{r.y} + r.height)});
  }
  state.edit.select_all();
}

// Ends the edit. Commits the last valid colour if one is pending, then rewrites the text from it,
// which discards unfinished or invalid digits.
template <class V>
void HexColorInput<V>::on_focus_lost(const NodeContext& context) {
  if (context.event.platform) context.event.platform->stop_text_input();
  const bool was_pending = state.pending;
  state.pending = false;
  if (was_pending) report(context, binding, binding.on_commit, property);
  state.edit.set_text(format_hex_color(ColorForm<V>::rgba(property.value)));
  colorui::mark_repaint(context);
}

template <class V>
void HexColorInput<V>::paint(Painter& painter, std::uint8_t mode) {
  if (mode != 0 || !painter.theme) return;
  const Theme& theme = *painter.theme;
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  painter.push_box(0, 0, w, h, theme.box_style(BoxStyleRef::surface(0), 0));
  const std::int32_t p = padding_of(&theme);
  const FontScale* font = painter.resources ? font_at(painter.resources->font_scales, font_index) : nullptr;
  if (painter.focused) {
    // A reference, so the colours and line height set here stay in the live editor and are
    // refreshed at each focused paint.
    LineEditController& edit = state.edit;
    edit.font_index = font_index;
    edit.text_color = theme.color(ColorRef::text(0), 0);
    edit.composition_color = edit.text_color;
    // Without an accent outline in the theme, the selection and cursor colours keep their earlier
    // values.
    if (auto accent = theme.outline_style(OutlineStyle::AccentOutline)) {
      edit.selection_color = accent->stroke;
      edit.cursor_color = accent->stroke;
    }
    edit.line_height = font ? std::optional(font->line_height) : std::nullopt;
    paint_line_edit_text(edit, p, p, w - p, h - p, painter, true);
    if (auto outline = theme.outline_style(OutlineStyle::AccentOutline)) painter.push_box(0, 0, w, h, *outline);
    return;
  }
  // A temporary editor shows the property's colour, so the stored text, cursor and selection
  // aren't touched by painting.
  LineEditController shown;
  shown.text = format_hex_color(ColorForm<V>::rgba(property.value));
  shown.font_index = font_index;
  shown.text_color = theme.color(ColorRef::text(0), 0);
  shown.line_height = font ? std::optional(font->line_height) : std::nullopt;
  paint_line_edit_text(shown, p, p, w - p, h - p, painter, false);
}

// The member bodies are visible only in this source file, so each colour type in use is
// instantiated here.
template class HexColorInput<model::PickedColor>;
template class HexColorInput<model::Color>;

}  // namespace orvel
