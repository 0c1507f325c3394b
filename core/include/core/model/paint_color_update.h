#pragma once

#include <any>

#include "core/model/guarded_cell.h"
#include "core/model/values.h"
#include "product/unique_id.h"

namespace orvel::model {

// Applies one value change from the colour widgets to a domain's paint colours: when the
// target is the primary's (or secondary's) id and the value holds a PickedColor that
// differs in any of its ten floats (NaN never equals), that colour takes the value; ids
// stay. Any other target or value type changes nothing. Takes an exclusive hold, so no
// other hold may exist. Main thread only.
void apply_paint_color_message(GuardedCell<PaintColor>& paint_color, UniqueId target, const std::any& value);

}  // namespace orvel::model
