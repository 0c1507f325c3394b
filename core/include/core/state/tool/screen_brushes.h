#pragma once

// The smudge and smooth brushes work on the tool blit's screen canvases: per dab they read
// the colour the surface shows at a screen pixel and blend it into the layer texels under
// the dab. These are their per-dab parts; the stroke step feeds them the spaced, mirrored dabs.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model/canvas.h"
#include "core/model/surface.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/tool/tool_state.h"
#include "core/state/viewport/tool_blit_view.h"
#include "mathlib/screen.h"

namespace orvel {

struct TriangleIsland;

// World point p in pixels of a W x H view through view-projection m; NaN in both coordinates
// when it does not project (w near 0) or the view is empty.
model::Vec2f project_to_screen_pixels(const Mat4& m, const model::Vec3f& p, std::int32_t width, std::int32_t height);

// One layer canvas a screen brush writes and the index of its domain's screen canvas.
struct ScreenBrushTarget {
  model::CanvasStorage* layer = nullptr;
  std::uint64_t domain_index = 0;
};

// What one dab of a screen brush works on. `view` is the dab's mirror copy's view (its
// screen canvases change); `view_projection` that copy's matrix.
struct ScreenBrushContext {
  ToolBlitView* view = nullptr;
  Mat4 view_projection = Mat4::identity();
  std::span<const ScreenBrushTarget> targets;
  const model::MeshSurface* surface = nullptr;
  std::span<const TriangleIsland> topology;
  model::UVec2 layer_resolution{};
  std::array<std::int32_t, 2> panel_size{};
  const SurfaceInfluenceProvider* influence = nullptr;
  const InfluenceEnvironment* environment = nullptr;
  const BrushFalloff* falloff = nullptr;
  const BrushImage* tip = nullptr;
  bool alpha_lock = false;
};

// The blend of a screen colour S into layer texel D at strength s, with the alpha lock rule
// (colour rescaled to D's alpha, or black when the blend is transparent).
model::Color blend_screen_colour(const model::Color& d, const model::Color& s, float strength, bool alpha_lock);

// Colour jitter of a smudged colour with the dab's seed (hue, saturation and value amounts).
model::Color jitter_smudge_colour(const model::Color& s, std::uint32_t seed, const BrushJitter& jitter);

// Copies the current layer colours under panel pixel (column, row) into the view's screen
// canvases; pixels without surface keep theirs.
void refresh_smudge_buffer_pixel(const ScreenBrushContext& context, std::int32_t column, std::int32_t row);
// Whether a refresh rectangle of w x h pixels is worth the pool.
constexpr bool refresh_runs_parallel(std::uint32_t w, std::uint32_t h) {
  return std::uint64_t{w} * std::uint64_t{h} > 2048;
}
// Refreshes the screen canvases inside the rectangle, clipped to the panel.
void refresh_smudge_rect(const ScreenBrushContext& context, const PixelRect& rect);

// Smudges the texels of one source triangle under the dab: each takes the screen colour one
// dab-step back along the stroke (its own pixel moved by `offset`).
void smudge_triangle(const ScreenBrushContext& context, const DabKernel& dab, model::Vec2f offset,
                     const BrushJitter& jitter, std::uint32_t triangle);

// The Gaussian weights of a blur of radius r: 2r + 1 values, sigma r / 2 + 0.5.
std::vector<float> smooth_blur_weights(std::uint32_t r);
// The blur radius in pixels of a dab: ceil(dab radius x blur radius), at most 64.
std::uint32_t smooth_blur_radius(float dab_radius, std::int32_t blur_radius);
// Blurs the screen canvas of each target inside the rectangle, averaging only pixels that
// show the surface.
void blur_screen_canvases(const ScreenBrushContext& context, const PixelRect& rect, std::uint32_t r);
// Pulls the texels of one source triangle under the dab towards the blurred colour at their
// own pixel.
void smooth_triangle(const ScreenBrushContext& context, const DabKernel& dab, std::uint32_t triangle);

// One smudge dab on kept triangles: offset from anchor and centre, texels, then the screen
// canvases inside `rect`. A dab without an anchor is skipped with a message.
void smudge_dab(const ScreenBrushContext& context, const DabKernel& dab, const std::optional<model::Vec3f>& anchor,
                const BrushJitter& jitter, std::span<const std::uint32_t> triangles, const PixelRect& rect);
// One smooth dab: the blur inside `rect`, then the texels of the kept triangles.
void smooth_dab(const ScreenBrushContext& context, const DabKernel& dab, std::int32_t blur_radius,
                std::span<const std::uint32_t> triangles, const PixelRect& rect);

}  // namespace orvel

namespace orvel {

struct ToolContext;

// The stroke-start lists of a tool from the panel's views at stroke begin (the
// `set_initial_from_pick` entry of the active tool's steps).
void set_initial_from_pick_step(SurfaceInfluenceProvider& provider, const ToolContext& context, float x, float y);

}  // namespace orvel
