/*
 * Builds the radius and flow controls, whose drags drive an interaction modal instead of setting
 * the value directly. Beginning a drag starts the modal, each change is sent as pointer travel,
 * and the commit sends CancelInteraction to end it. A radius typed on the keypad takes a separate
 * path and is sent as SetBrushRadius.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "toolkit/drag_property.h"
#include "toolkit/keypad.h"
#include "ui/status_bar.h"

namespace orvel {

namespace {

// These numbers tell StartInteractionModalCentered which modal to start, so they must agree with
// its handler.
constexpr std::uint8_t kRadiusModal = 0;
constexpr std::uint8_t kFlowModal = 1;
// Modal pointer travel per unit of control value: a radius step of 1 moves it 50 px, the
// whole flow range 200 px.
constexpr float kRadiusTravel = 50.0f;
// A flow drag from 0.4 to 0.9 is sent as a travel of 0.5 * 200 = 100.
constexpr float kFlowTravel = 200.0f;

std::string_view radius_id_text() { return "std::array<float, 1>"; }
std::string_view flow_id_text() { return "global_tool_state.flow"; }
float one() { return 1.0f; }
float zero() { return 0.0f; }

std::unique_ptr<Message> app_message(AppMessage message) { return std::make_unique<AppMessage>(std::move(message)); }

std::unique_ptr<Message> start_radius_modal(const Property<float>&) {
  return app_message(AppMessage::StartInteractionModalCentered{kRadiusModal});
}
std::unique_ptr<Message> start_flow_modal(const Property<float>&) {
  return app_message(AppMessage::StartInteractionModalCentered{kFlowModal});
}
std::unique_ptr<Message> cancel_interaction(const Property<float>&) {
  return app_message(AppMessage::CancelInteraction{});
}

// The travel is the whole distance from the value captured when the control was built, not the
// step since the last change. With from at 2 and a travel of 50, a value of 2.5 sends 25 and a
// following 3 sends 50.
PropertyCallback<float> adjust_modal(float from, float travel) {
  return PropertyCallback<float>(PropertyCallback<float>::Closure([from, travel](const Property<float>& property) {
    return app_message(AppMessage::AdjustInteractionModal{(property.value - from) * travel});
  }));
}

}  // namespace

float current_brush_radius(const EditorState& editor) {
  const auto& slots = editor.global_tool_state.radius;
  // A mode past the last slot uses the last slot. There must be at least one slot, as size() - 1
  // would wrap around on an empty list.
  return slots[std::min<std::size_t>(editor.radius_mode, slots.size() - 1)].value;
}

Node radius_property_control(const EditorState& editor, bool vertical) {
  const float r = current_brush_radius(editor);
  auto control = std::make_unique<FloatDragProperty>();
  control->property.default_value = r;
  // The lower bound stays above zero: the modal follows the ruler, and a radius of zero or
  // below must never reach the paint kernels.
  control->property.min = PropertyBound<float>::fixed(kMinBrushRadius);
  control->property.max = PropertyBound<float>::fixed(kMaxBrushRadius);
  control->property.id_text = radius_id_text;
  control->property.value = r;
  control->binding.on_begin = PropertyCallback<float>(start_radius_modal);
  control->binding.on_change = adjust_modal(r, kRadiusTravel);
  control->binding.on_commit = PropertyCallback<float>(cancel_interaction);
  control->vertical = vertical;
  // Double tap does not open the keypad here; open_radius_keypad is the explicit way in.
  control->keypad_on_double_tap = false;
  return Node(std::move(control)).with_id("radius_property_control");
}

Node flow_property_control(float flow, bool vertical) {
  auto slider = std::make_unique<PropertySlider>();
  // Flow resets to 1, whereas the radius control has the current radius as its default.
  slider->property.default_value = one;
  slider->property.min = PropertyBound<float>::computed(zero);
  slider->property.max = PropertyBound<float>::computed(one);
  slider->property.id_text = flow_id_text;
  slider->property.value = flow;
  slider->binding.on_begin = PropertyCallback<float>(start_flow_modal);
  slider->binding.on_change = adjust_modal(flow, kFlowTravel);
  slider->binding.on_commit = PropertyCallback<float>(cancel_interaction);
  slider->vertical = vertical;
  return Node(std::move(slider)).with_id("flow_property_control");
}

FrameOutput open_radius_keypad(const PropertyBinding<float>& binding, const Property<float>& property) {
  return open_keypad<float>(binding, property, true, 1.0f);
}

std::unique_ptr<Message> radius_keypad_confirm(const Property<float>& property) {
  // The keypad's bounds allow zero; a radius must stay a positive number.
  if (!std::isfinite(property.value) || property.value <= 0.0f) return nullptr;
  // NaN compares false with zero, so the finiteness test above is what stops it; a refused value
  // yields no message, and the radius stays as it was.
  return app_message(AppMessage::SetBrushRadius{property.value});
}

}  // namespace orvel
