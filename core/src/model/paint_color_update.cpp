/*
 * Applies a type-erased colour message to the primary and secondary paint colours, changing each
 * one whose id is the target.
 */
#include "core/model/paint_color_update.h"

namespace orvel::model {
namespace {

bool same_floats(const PickedColor& a, const PickedColor& b) {
  return a.rgba.r == b.rgba.r && a.rgba.g == b.rgba.g && a.rgba.b == b.rgba.b && a.rgba.a == b.rgba.a &&
         a.hsv == b.hsv && a.hsl == b.hsl;
}

void update(TrackedValue<PickedColor>& color, UniqueId target, const PickedColor& value) {
  if (color.id == target && !same_floats(color.value, value)) color.value = value;
}

}  // namespace

void apply_paint_color_message(GuardedCell<PaintColor>& paint_color, UniqueId target, const std::any& value) {
  auto hold = paint_color.borrow_mut();
  // The pointer form gives null for another type instead of throwing, so such a message changes
  // nothing.
  const auto* color = std::any_cast<PickedColor>(&value);
  if (!color) return;
  update(hold->primary, target, *color);
  update(hold->secondary, target, *color);
}

}  // namespace orvel::model
