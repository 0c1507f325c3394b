#pragma once
// The property a control edits one stored setting through.
#include <string_view>
#include <utility>

#include "core/model/tracked_value.h"
#include "toolkit/property.h"

namespace orvel {

// The text naming a bound setting ("<record>.<field>"), carried by the control's property.
using SettingIdText = std::string_view (*)();

// A property over the setting: its id, current value and default, named by `id_text`; no bounds.
template <class T>
Property<T> setting_property(const model::TrackedValue<T>& setting, T default_value, SettingIdText id_text = nullptr) {
  Property<T> property;
  property.default_value = std::move(default_value);
  property.id_text = id_text;
  property.id = setting.id;
  property.value = setting.value;
  return property;
}

}  // namespace orvel
