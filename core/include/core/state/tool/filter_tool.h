#pragma once

// The filter tool: shifts one colour property (a channel, hue, saturation or value) of the
// active layer by a signed amount set by dragging sideways.

#include <optional>

#include "core/model/values.h"
#include "core/state/tool/tool_settings.h"

namespace orvel {

// The colour c (premultiplied) with `mode` shifted by strength x flow. A colour whose alpha is
// not a positive finite number comes back unchanged: there is nothing to shift.
model::Color filter_color(FilterMode mode, const model::Color& c, float strength, float flow);

// The signed amount of a drag from start x to x on a panel `width` pixels wide: a quarter of
// the width is a full step; 0 without a press. NaN for a zero width.
float filter_amount(std::optional<float> start_x, std::optional<float> x, float width);

}  // namespace orvel
