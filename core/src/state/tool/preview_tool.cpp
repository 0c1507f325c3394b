/*
 * Holds helpers for tools that preview while dragging: a clock and throttle for pointer samples,
 * copies of the first view's canvases, projection to panel pixels and a triangle filter. A
 * snapshot put back before each redraw keeps one preview from piling up on the last.
 */
#include "core/state/tool/preview_tool.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mathlib/screen.h"

namespace orvel {

Duration monotonic_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return Duration::from_nanos(static_cast<std::uint64_t>(ns.count() < 0 ? 0 : ns.count()));
}

// Drops a sample only in phase 1, and only when it is both too early and too near the last
// accepted one. With an interval of 16 ms and a squared distance of 25, a sample after 5 ms passes
// at offset (3, 4) but not at (3, 3), which gives 18. A dropped sample leaves the reference point
// and time alone, so slow movement adds up.
bool throttle_accepts(InputThrottle& throttle, std::uint8_t phase, const model::Vec2f& p, Duration now) {
  if (phase == 1 && throttle.last_sample) {
    // saturating_sub: a clock that reads earlier gives zero elapsed time.
    const Duration elapsed = now.saturating_sub(throttle.last_time);
    const Duration interval = Duration::from_millis(throttle.interval_ms);
    const float dx = p[0] - (*throttle.last_sample)[0];
    const float dy = p[1] - (*throttle.last_sample)[1];
    const float d2 = dx * dx + dy * dy;
    const bool far = !(d2 < throttle.min_distance_squared);  // NaN accepts
    if (!(elapsed >= interval) && !far) return false;
  }
  throttle.last_sample = p;
  throttle.last_time = now;
  return true;
}

model::CanvasStorage clone_canvas_data(const model::CanvasStorage& canvas) {
  // Copies of canvas data copy every page.
  return canvas;
}

void snapshot_view_canvases(std::vector<model::CanvasStorage>& snapshot, const PanelViewState& panel) {
  if (panel.tool_blit_targets.empty()) return;
  const std::vector<model::CanvasStorage>& canvases = panel.tool_blit_targets.front().canvases;
  std::vector<model::CanvasStorage> copy;
  copy.reserve(canvases.size());
  for (const model::CanvasStorage& c : canvases) copy.push_back(clone_canvas_data(c));
  snapshot = std::move(copy);
}

// Copies the snapshot instead of moving it out, since later moves of the same drag have to restore
// it again.
void restore_view_canvases(const std::vector<model::CanvasStorage>& snapshot, PanelViewState& panel) {
  if (panel.tool_blit_targets.empty()) return;
  std::vector<model::CanvasStorage> copy;
  copy.reserve(snapshot.size());
  for (const model::CanvasStorage& c : snapshot) copy.push_back(clone_canvas_data(c));
  panel.tool_blit_targets.front().canvases = std::move(copy);
}

// A clip w near zero or an empty panel gives NaN on both axes, so callers must be ready for a
// point that has no pixel.
Vec2 project_to_panel_pixel(const Mat4& vp, const model::Vec3f& p, std::int32_t width, std::int32_t height) {
  const float cx = vp.at(0, 0) * p[0] + vp.at(0, 1) * p[1] + vp.at(0, 2) * p[2] + vp.at(0, 3);
  const float cy = vp.at(1, 0) * p[0] + vp.at(1, 1) * p[1] + vp.at(1, 2) * p[2] + vp.at(1, 3);
  const float cw = vp.at(3, 0) * p[0] + vp.at(3, 1) * p[1] + vp.at(3, 2) * p[2] + vp.at(3, 3);
  if (!(std::fabs(cw) >= 1e-6f) || width < 1 || height < 1) return {NAN, NAN};
  return ndc_to_pixel(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), cx / cw, cy / cw);
}

void add_panel_rect(PanelViewState& panel) {
  if (panel.dirty) model::add_dirty_rect(panel.dirty->resample_rects, {0, 0, panel.render_size[0], panel.render_size[1]});
}

// Returns query triangle indices, though the filter is asked about source triangles. With the map
// {7, 7, 9} and a filter that takes 7 alone, the result is {0, 1}. An empty filter accepts all,
// and a map shorter than n aborts.
std::vector<std::uint32_t> collect_accepted_triangles(std::span<const std::uint32_t> query_to_source,
                                                      std::size_t n,
                                                      const std::function<bool(std::uint32_t)>& accepts) {
  std::vector<std::uint32_t> out;
  out.reserve(4);
  for (std::size_t t = 0; t < n; ++t) {
    if (t >= query_to_source.size()) {
      std::fprintf(stderr, "query triangle %zu has no source triangle\n", t);
      std::abort();
    }
    if (!accepts || accepts(query_to_source[t])) out.push_back(static_cast<std::uint32_t>(t));
  }
  return out;
}

}  // namespace orvel
