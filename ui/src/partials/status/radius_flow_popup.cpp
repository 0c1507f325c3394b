/*
 * Builds the popup with the brush radius, the flow and, for tools that use a stencil, the stencil
 * settings. Radius and flow reuse the modal-driven controls of the status bar code, while the
 * stencil opacity is edited as a tracked value with begin, change and end callbacks. The exact and
 * reset buttons change the radius without a drag.
 */
#include <memory>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/layout.h"
#include "ui/status_bar.h"
#include "partials/app_output.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

std::string_view radius_id_text() { return "std::array<float, 1>"; }
std::string_view stencil_opacity_id_text() { return "global_tool_state.stencil_opacity"; }
float half() { return 0.5f; }
float one() { return 1.0f; }
float zero() { return 0.0f; }

Node radius_row(const EditorState& editor) {
  // One reading of the radius serves as both the start value and the default of the keypad; the
  // drag control takes its own reading from the same state.
  const float r = current_brush_radius(editor);
  Node column = flex_box(1, 0x80);
  Node control = radius_property_control(editor, false);
  control.fill = {1, 0};
  column.push_child(std::move(control));

  // Only on_commit is set: the keypad path starts no modal and sends nothing while digits are
  // typed, and radius_keypad_confirm decides whether the result becomes a message.
  PropertyBinding<float> binding;
  binding.on_commit = PropertyCallback<float>(radius_keypad_confirm);
  Property<float> property;
  property.default_value = r;
  // Zero and below are refused on commit; the lower bound keeps "-5" from turning into a
  // clamped negative radius.
  property.min = PropertyBound<float>::fixed(0.0f);
  property.max = PropertyBound<float>::fixed(kMaxBrushRadius);
  property.id_text = radius_id_text;
  property.value = r;

  Node buttons = flex_box(0, 0x80);
  // The binding and property are handed over when the row is built, so the keypad starts from the
  // radius of that moment.
  buttons.push_child(
      text_button(ui_text_or_key("status.exact"), open_radius_keypad(binding, property)).with_id("status.exact"));
  buttons.push_child(
      text_button(ui_text_or_key("status.reset"), send(AppMessage::ResetBrushRadius{})).with_id("status.reset"));
  column.push_child(std::move(buttons));
  return labeled_row(ui_text_or_key("status.radius"), std::move(column));
}

Node stencil_section(const EditorState& editor) {
  const auto& opacity = editor.global_tool_state.stencil_opacity;
  auto slider = std::make_unique<PropertySlider>();
  // Bounds and default are given as functions here: opacity runs from 0 to 1 and falls back to
  // 0.5.
  slider->property.default_value = half;
  slider->property.min = PropertyBound<float>::computed(zero);
  slider->property.max = PropertyBound<float>::computed(one);
  slider->property.id_text = stencil_opacity_id_text;
  // The callbacks below are general ones with nothing captured, so the id in the property is what
  // tells which tracked value is being edited.
  slider->property.id = opacity.id;
  slider->property.value = opacity.value;
  slider->binding.on_begin = PropertyCallback<float>(tracked_value_edit_begin);
  slider->binding.on_change = PropertyCallback<float>(tracked_value_edit_change);
  slider->binding.on_commit = PropertyCallback<float>(tracked_value_edit_end);

  Node column = flex_box(1, 0x200);
  column.push_child(labeled_row(ui_text_or_key("status.stencil.opacity"),
                                Node(std::move(slider)).with_id("stencil_opacity_slider")));
  // The three resets send separate messages, so position, rotation and scale can each be put back
  // without touching the other two.
  Node buttons = flex_box(0, 0x100);
  buttons.push_child(icon_text_button(ui_text_or_key("status.stencil.reset_position"), "app::transform_position",
                                      send(AppMessage::ResetPanelViewOffsets{}))
                         .with_id("status.stencil.reset_position"));
  buttons.push_child(icon_text_button(ui_text_or_key("status.stencil.reset_rotation"), "app::transform_rotation",
                                      send(AppMessage::ResetPanelViewRotations{}))
                         .with_id("status.stencil.reset_rotation"));
  buttons.push_child(icon_text_button(ui_text_or_key("status.stencil.reset_scale"), "app::transform_scale",
                                      send(AppMessage::ResetPanelViewZooms{}))
                         .with_id("status.stencil.reset_scale"));
  column.push_child(std::move(buttons));
  return labeled_section(ui_text_or_key("status.stencil.section"), std::nullopt, std::move(column));
}

}  // namespace

// No tool, or a lock that gives no guard, counts as not using a stencil, so the popup leaves the
// section out. This calls read(), not try_read(), so it must not run while the caller holds the
// same tool for writing.
bool active_tool_uses_stencil(const SharedToolPreset& active_tool) {
  if (!active_tool) return false;
  auto guard = active_tool->read();
  if (!guard) return false;
  return uses_stencil((*guard)->tool);
}

Node build_radius_flow_popup(const EditorState& editor) {
  Node column = flex_box(1, 0x200);
  column.push_child(radius_row(editor));
  column.push_child(labeled_row(ui_text_or_key("status.flow"),
                                flow_property_control(editor.global_tool_state.flow.value, false)));
  // The section depends on the tool selected at the time of the build; a change of tool shows only
  // after the popup is built again.
  if (active_tool_uses_stencil(editor.selected_tool)) column.push_child(stencil_section(editor));
  return column;
}

}  // namespace orvel
