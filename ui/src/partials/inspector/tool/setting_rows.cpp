#include "setting_rows.h"

#include <memory>

#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/toggle.h"
#include "ui/ui_text.h"

namespace orvel {

Node setting_switch(const model::TrackedValue<bool>& setting, bool default_value) {
  auto control = std::make_unique<Switch>();
  control->property.default_value = default_value;
  control->property.id = setting.id;
  control->property.value = setting.value;
  control->binding.on_commit = PropertyCallback<bool>(make_property_message<bool>);
  return Node(std::move(control));
}

Node setting_slider(const model::TrackedValue<float>& setting, float default_value, float min, float max) {
  auto slider = std::make_unique<PropertySlider>();
  slider->property.default_value = default_value;
  slider->property.min = PropertyBound<float>::fixed(min);
  slider->property.max = PropertyBound<float>::fixed(max);
  slider->property.id = setting.id;
  slider->property.value = setting.value;
  slider->binding.on_begin = PropertyCallback<float>(tracked_value_edit_begin);
  slider->binding.on_change = PropertyCallback<float>(tracked_value_edit_change);
  slider->binding.on_commit = PropertyCallback<float>(tracked_value_edit_end);
  return Node(std::move(slider));
}

Node setting_row(std::string_view label_key, Node control) { return labeled_row(ui_text(label_key), std::move(control)); }

Node setting_cell(std::string_view label_key, Node control) {
  return labeled_column(ui_text(label_key), std::move(control));
}

}  // namespace orvel
