#pragma once

// What the tools that paint only at release share: the move-sample throttle, the copies of
// the panel's screen canvases that let every preview start from a clean picture, and the
// projection of a world point into panel pixels. Main thread.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/duration.h"
#include "core/model/canvas.h"
#include "core/model/surface.h"
#include "core/model/values.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/tool_settings.h"
#include "core/state/tool/tool_state.h"
#include "mathlib/vec.h"

namespace orvel {

// A monotonic clock reading; tests substitute their own.
using ThrottleClock = std::function<Duration()>;

// The steady clock's time since its epoch.
Duration monotonic_now();

// Whether a sample of `phase` at `p` read at `now` passes the throttle. A move closer in time
// than the interval and in space than the minimum distance is dropped and leaves the throttle
// as it was; every other sample becomes the last accepted one.
bool throttle_accepts(InputThrottle& throttle, std::uint8_t phase, const model::Vec2f& p, Duration now);

// A deep copy: the same format and size, every page a new buffer.
model::CanvasStorage clone_canvas_data(const model::CanvasStorage& canvas);

// Replaces the snapshot by copies of the first view's screen canvases; nothing without a view.
void snapshot_view_canvases(std::vector<model::CanvasStorage>& snapshot, const PanelViewState& panel);

// Gives the first view copies of the snapshot (which stays as it is); nothing without a view.
void restore_view_canvases(const std::vector<model::CanvasStorage>& snapshot, PanelViewState& panel);

// World point p in pixels of a width x height panel under `view_projection`: NaN for a point
// that does not project (|w| < 1e-6) or an empty panel; clamped to the panel's pixels.
Vec2 project_to_panel_pixel(const Mat4& view_projection, const model::Vec3f& p, std::int32_t width,
                            std::int32_t height);

// The whole panel is resampled after a preview or a commit.
void add_panel_rect(PanelViewState& panel);

// The query triangles 0 .. n - 1, in order, whose source triangle `accepts` takes. A query
// triangle beyond `query_to_source` stops the program.
std::vector<std::uint32_t> collect_accepted_triangles(std::span<const std::uint32_t> query_to_source,
                                                      std::size_t n,
                                                      const std::function<bool(std::uint32_t)>& accepts);

}  // namespace orvel
