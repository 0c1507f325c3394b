/*
 * Turns tracked settings into widgets bound to them. Each builder makes its control, fills the
 * control's property from the setting and a default, adds any bounds, connects the callbacks and
 * moves the control into a node. The setting is taken by const reference and is not changed here;
 * edits leave as messages made by the callbacks. Sliders and curves report begin, change and
 * commit, whereas switches and drag fields have just their commit connected.
 */
#include "setting_rows.h"

#include <memory>

#include "toolkit/containers.h"
#include "toolkit/curve_editor.h"
#include "toolkit/drag_property.h"
#include "toolkit/toggle.h"
#include "ui/ui_text.h"

namespace orvel {

// The callback is the generic property message for bool, so the edit is one commit with no begin
// or change before it.
Node setting_switch(const model::TrackedValue<bool>& setting, bool default_value) {
  auto control = std::make_unique<Switch>();
  control->property = setting_property(setting, default_value);
  control->binding.on_commit = PropertyCallback<bool>(make_property_message<bool>);
  return Node(std::move(control));
}

Node setting_slider(const model::TrackedValue<float>& setting, float default_value, float min, float max,
                    SettingIdText id_text) {
  auto slider = std::make_unique<PropertySlider>();
  // This assignment replaces the whole property, so the id text and the bounds have to be set
  // after it or they would be lost.
  slider->property = setting_property(setting, default_value);
  slider->property.id_text = id_text;
  slider->property.min = PropertyBound<float>::fixed(min);
  slider->property.max = PropertyBound<float>::fixed(max);
  // The three phases belong together: begin opens the edit, change carries the values during the
  // drag and commit ends it. They use the tracked-value edit functions, not the single-message
  // callback of the other float control.
  slider->binding.on_begin = PropertyCallback<float>(tracked_value_edit_begin);
  slider->binding.on_change = PropertyCallback<float>(tracked_value_edit_change);
  slider->binding.on_commit = PropertyCallback<float>(tracked_value_edit_end);
  return Node(std::move(slider));
}

Node setting_float_field(const model::TrackedValue<float>& setting, float default_value, float min, float max,
                         SettingIdText id_text) {
  auto field = std::make_unique<FloatDragProperty>();
  // As with the slider, the property is assigned first and then refined with id text and bounds.
  field->property = setting_property(setting, default_value);
  field->property.id_text = id_text;
  field->property.min = PropertyBound<float>::fixed(min);
  field->property.max = PropertyBound<float>::fixed(max);
  field->binding.on_commit = PropertyCallback<float>(make_property_message<float>);
  field->keypad_on_double_tap = true;
  return Node(std::move(field));
}

// The overload for unsigned settings. It has no id text parameter, so whatever setting_property
// filled in stays, whereas the signed overload overwrites it with its argument, even with the null
// default.
Node setting_int_field(const model::TrackedValue<std::uint32_t>& setting, std::uint32_t default_value,
                       std::uint32_t min, std::uint32_t max) {
  auto field = std::make_unique<IntDragProperty<std::uint32_t>>();
  field->property = setting_property(setting, default_value);
  field->property.min = PropertyBound<std::uint32_t>::fixed(min);
  field->property.max = PropertyBound<std::uint32_t>::fixed(max);
  field->binding.on_commit = PropertyCallback<std::uint32_t>(make_property_message<std::uint32_t>);
  return Node(std::move(field));
}

Node setting_int_field(const model::TrackedValue<std::int32_t>& setting, std::int32_t default_value, std::int32_t min,
                       std::int32_t max, SettingIdText id_text) {
  auto field = std::make_unique<IntDragProperty<std::int32_t>>();
  field->property = setting_property(setting, default_value);
  field->property.id_text = id_text;
  field->property.min = PropertyBound<std::int32_t>::fixed(min);
  field->property.max = PropertyBound<std::int32_t>::fixed(max);
  field->binding.on_commit = PropertyCallback<std::int32_t>(make_property_message<std::int32_t>);
  return Node(std::move(field));
}

namespace {

// The phase is a template argument, so each instance is an ordinary function with the signature a
// property callback takes. The curve is copied into the std::any under its exact type, and a
// receiver has to cast to ResponseCurve to get it out.
template <std::uint8_t Tag>
std::unique_ptr<Message> curve_message(const Property<ResponseCurve>& property) {
  return std::make_unique<PropertyMessage>(std::any(property.value), property.id, Tag);
}

}  // namespace

Node setting_curve(const model::TrackedValue<ResponseCurve>& setting, const ResponseCurve& default_value) {
  auto editor = std::make_unique<CurveEditor>();
  editor->property = setting_property(setting, default_value);
  // The three instances differ in nothing but their tag. Each message carries the complete curve,
  // so a receiver need not combine a change with earlier ones.
  editor->binding.on_begin = PropertyCallback<ResponseCurve>(curve_message<property_tag::kBegin>);
  editor->binding.on_change = PropertyCallback<ResponseCurve>(curve_message<property_tag::kChange>);
  editor->binding.on_commit = PropertyCallback<ResponseCurve>(curve_message<property_tag::kCommit>);
  return Node(std::move(editor));
}

Node setting_row(std::string_view label_key, Node control) { return labeled_row(ui_text(label_key), std::move(control)); }

Node setting_cell(std::string_view label_key, Node control) {
  return labeled_column(ui_text(label_key), std::move(control));
}

}  // namespace orvel
