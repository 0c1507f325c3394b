#pragma once

// The shapes the selection and shape clip tools draw over a panel: ViewportShape::outline
// turns the drawn points into a closed polygon of panel pixels, and point_in_outline tests a
// point against it. Main thread.

#include <span>

#include "core/model/values.h"
#include "core/state/tool/tool_settings.h"
#include "draw/shape_draw_list.h"

namespace orvel {

// Star and circle outlines are built from at least this drag length, in pixels.
inline constexpr float kMinShapeRadius = 1.0f;
// Circles are drawn with this many points.
inline constexpr std::size_t kCircleOutlinePoints = 32;

// Whether (x, y) lies inside the closed polygon by the even-odd rule. A point with a NaN
// coordinate and any polygon of fewer than three points are outside.
bool point_in_outline(std::span<const model::Vec2f> outline, float x, float y);

// Starts a shape at p: the lasso with the single point p, every other kind with start and
// end at p.
void start_viewport_shape(ViewportShape& shape, model::Vec2f p);

// Extends the shape to p: the end point moves there, or the lasso gains p when it lies more
// than kLassoPointSpacing from the last point (or the lasso is empty).
void extend_viewport_shape(ViewportShape& shape, model::Vec2f p);
inline constexpr float kLassoPointSpacing = 6.0f;

// Appends the shape's outline to the viewport shapes of `shapes` (held exclusively by the
// caller) as a closed white polyline; false, adding nothing, when the outline has fewer than
// three points.
bool draw_viewport_shape_outline(const ViewportShape& shape, ShapeDrawList& shapes);

}  // namespace orvel
