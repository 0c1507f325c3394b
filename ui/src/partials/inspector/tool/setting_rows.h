#pragma once
// Widgets bound to one tool setting: they carry the setting's id and report edits as
// `PropertyChange` messages into the queue.
#include <string_view>

#include "core/model/tracked_value.h"
#include "toolkit/node.h"

namespace orvel {

// A switch over a flag; a tap sends the flipped value as a commit.
Node setting_switch(const model::TrackedValue<bool>& setting, bool default_value);
// A slider over a float with fixed bounds; a drag sends begin, change and commit. The
// stored value is shown as it is, even outside the bounds.
Node setting_slider(const model::TrackedValue<float>& setting, float default_value, float min, float max);
// The translated label beside / above a control.
Node setting_row(std::string_view label_key, Node control);
Node setting_cell(std::string_view label_key, Node control);

}  // namespace orvel
