#pragma once
// Widgets bound to one tool setting: they carry the setting's id and report edits as
// `PropertyChange` messages into the queue.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "base/response_curve.h"
#include "core/model/tracked_value.h"
#include "partials/setting_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/node.h"
#include "ui/ui_text.h"

namespace orvel {

// A switch over a flag; a tap sends the flipped value as a commit.
Node setting_switch(const model::TrackedValue<bool>& setting, bool default_value);
// A slider over a float with fixed bounds; a drag sends begin, change and commit. The
// stored value is shown as it is, even outside the bounds.
Node setting_slider(const model::TrackedValue<float>& setting, float default_value, float min, float max,
                    SettingIdText id_text = nullptr);
// A float drag field with fixed bounds that sends a commit; a double tap opens the keypad.
Node setting_float_field(const model::TrackedValue<float>& setting, float default_value, float min, float max,
                         SettingIdText id_text = nullptr);
// An integer drag field with fixed bounds that sends a commit; a double tap opens the keypad.
Node setting_int_field(const model::TrackedValue<std::uint32_t>& setting, std::uint32_t default_value,
                       std::uint32_t min, std::uint32_t max);
Node setting_int_field(const model::TrackedValue<std::int32_t>& setting, std::int32_t default_value, std::int32_t min,
                       std::int32_t max, SettingIdText id_text = nullptr);
// A curve editor without bounds; every phase of a drag sends the whole curve.
Node setting_curve(const model::TrackedValue<ResponseCurve>& setting, const ResponseCurve& default_value);

// One option of a choice bound to a setting: its label key and value.
template <class T>
struct SettingOption {
  std::string_view key;
  T value;
};

// Options with translated labels.
template <class T>
std::vector<ChoiceOption<T>> setting_options(std::initializer_list<SettingOption<T>> options) {
  std::vector<ChoiceOption<T>> out;
  out.reserve(options.size());
  for (const SettingOption<T>& option : options) out.push_back(ChoiceOption<T>::text(ui_text(option.key), option.value));
  return out;
}


// A drop-down over an enumeration setting; a pick sends the option's value, of the
// setting's own type, as a commit.
template <class T>
Node setting_enum(const model::TrackedValue<T>& setting, T default_value, std::initializer_list<SettingOption<T>> options) {
  return enum_selector(setting_options(options), ChoiceBinding<T>::to_queue(setting_property(setting, default_value)));
}

// The translated label beside / above a control.
Node setting_row(std::string_view label_key, Node control);
Node setting_cell(std::string_view label_key, Node control);

}  // namespace orvel
