/*
 * Checks the smudge and smooth brushes, which carry colours from a screen canvas back into a layer
 * through the triangles of a mesh. A fixture owns the mesh, view, layer and falloff, and its
 * context ties them together for the brush calls. The first tests use a square that maps pixel for
 * texel, so expected colours can be worked out by hand. The later ones run the same dab on the
 * thread pool and triangle by triangle, and require identical texels.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <vector>

#include "core/model/canvas_storage.h"
#include "core/state/tool/screen_brushes.h"
#include "core/state/viewport/layer_sampling.h"

namespace orvel {
namespace {

using model::Color;

// Float pages keep the written colours as they are, which lets the tests compare texels with ==.
model::CanvasStorage float_canvas(std::int32_t w, std::int32_t h, model::Rgba32FTexel fill) {
  return model::CanvasStorage{model::allocate_float_color_pages(w, h, fill).value()};
}

Color at(const model::CanvasStorage& c, std::uint64_t x, std::uint64_t y) { return canvas_texel_color(c, x, y); }

// The square [-1, 1]^2 at z = 0 seen straight on (identity view-projection) by a 16 x 16
// panel, painted on a 16 x 16 layer whose UV square maps onto it (v downwards).
struct ScreenFixture {
  model::MeshSurface surface;
  ToolBlitView view = ToolBlitView::fresh(16, 16);
  // The layer starts blue, so red in it can only have come from the screen canvas.
  model::CanvasStorage layer = float_canvas(16, 16, {0, 0, 1, 1});
  std::vector<ScreenBrushTarget> targets;
  BrushFalloff falloff;
  // Holds the addresses of the members above, so a copied fixture would still work on the
  // original's data.
  ScreenBrushContext context;

  ScreenFixture() {
    surface.source_mesh.positions = model::SharedArray<model::Vec3f>({{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}});
    surface.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
    // UVs are listed per triangle corner, six of them, while the two triangles share four
    // positions through the indices.
    surface.source_mesh.uvs = model::SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
    // Screen canvas: red on the left half, blue on the right.
    view.canvases.push_back(float_canvas(16, 16, {0, 0, 1, 1}));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) write_texel(std::get<1>(view.canvases[0].value), x, y, {1, 0, 0, 1});
    // The target has to be in the list before the list is handed to the context below; one added
    // afterwards would not be seen.
    targets.push_back({&layer, 0});
    // A constant tip at full hardness has no gradient, so the expected colours need no falloff
    // weights.
    falloff.shape = FalloffShape::Constant;
    falloff.hardness = 1.0f;
    context.view = &view;
    context.targets = targets;
    context.surface = &surface;
    context.layer_resolution = {16, 16};
    context.panel_size = {16, 16};
    context.falloff = &falloff;
  }

  // The radius is in mesh units: the square is 2 wide over 16 pixels, so 0.9 reaches 7.2 pixels
  // from the centre.
  DabKernel dab(float radius) const {
    DabShape shape;
    shape.radius = radius;
    return *prepare_dab_kernel(shape);
  }
};

TEST(SmudgeBrush, DragsTheColourEdgeAlongTheStroke) {
  const std::uint32_t triangles[] = {0, 1};
  const BrushJitter no_jitter;
  {
    ScreenFixture f;  // anchor on the centre: each texel takes its own pixel's colour
    smudge_dab(f.context, f.dab(0.9f), model::Vec3f{0, 0, 0}, no_jitter, triangles, {});
    EXPECT_EQ(at(f.layer, 3, 8), (Color{1, 0, 0, 1}));
    EXPECT_EQ(at(f.layer, 10, 8), (Color{0, 0, 1, 1}));
  }
  ScreenFixture f;  // the stroke moved right by half a unit: red follows it
  // The anchor lies half a unit, or 4 pixels, left of the dab centre, and each texel reads the
  // screen that far to its left. Texel 10 reads pixel 6, which is on the red half.
  smudge_dab(f.context, f.dab(0.9f), model::Vec3f{-0.5f, 0, 0}, no_jitter, triangles, {0, 0, 16, 16});
  EXPECT_EQ(at(f.layer, 10, 8), (Color{1, 0, 0, 1}));
  EXPECT_EQ(at(f.layer, 14, 8), (Color{0, 0, 1, 1})) << "outside the dab";
  // The screen canvases show the smudged layer afterwards.
  ScreenFixture g;
  ToolBlitPixel px;
  px.triangle = 0;
  px.barycentric = {0.0f, 1.0f};  // corner 1: uv (1, 0), texel (15, 0)
  // All 16 x 16 pixels start without a surface; then the one at column 1, row 2 (index 2 * 16 + 1
  // = 33) is given one.
  g.view.pixels.assign(256, ToolBlitPixel{{}, {}, ToolBlitPixel::kNoSurface});
  g.view.pixels[2 * 16 + 1] = px;
  // u = 1 would be column 16, so the last column, 15, is the one the pixel shows.
  write_texel(std::get<1>(g.layer.value), 15, 0, {0, 1, 0, 1});
  refresh_smudge_buffer_pixel(g.context, 1, 2);
  refresh_smudge_buffer_pixel(g.context, 0, 0);  // no surface: unchanged
  EXPECT_EQ(at(g.view.canvases[0], 1, 2), (Color{0, 1, 0, 1}));
  EXPECT_EQ(at(g.view.canvases[0], 0, 0), (Color{1, 0, 0, 1}));

  ScreenFixture none;
  // Capturing has to start before the dab, because the message is printed during the call.
  testing::internal::CaptureStdout();
  smudge_dab(none.context, none.dab(0.9f), std::nullopt, no_jitter, triangles, {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SmudgeBrushTool: Sample has no previous position, skipping.\n");
  // The first case turned this texel red; without a previous position it keeps the layer's blue.
  EXPECT_EQ(at(none.layer, 3, 8), (Color{0, 0, 1, 1}));
}

TEST(ScreenBrushes, BlendAndAlphaLock) {
  const Color d{0.2f, 0.2f, 0.2f, 0.5f};
  const Color s{0.8f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(blend_screen_colour(d, s, 1.0f, false), s) << "strength 1 takes the screen colour";
  const Color locked = blend_screen_colour(d, s, 1.0f, true);
  // Under the lock the screen colour is scaled to the alpha the texel already has: 0.8 * 0.5 =
  // 0.4.
  EXPECT_FLOAT_EQ(locked.r, 0.4f);
  EXPECT_FLOAT_EQ(locked.a, 0.5f);
  // With zero alpha on both sides the result must be exact zeros. A NaN from a division by alpha
  // would fail the comparison.
  EXPECT_EQ(blend_screen_colour({0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f, true), (Color{0, 0, 0, 0}));
  EXPECT_EQ(blend_screen_colour({0.1f, 0, 0, 0}, {0, 0, 0, 0}, 0.5f, true), (Color{0, 0, 0, 0}))
      << "transparent texel under the lock: black, alpha kept";
  EXPECT_FALSE(refresh_runs_parallel(32, 64));  // 2048 pixels: plain loop
  // Together with the line above this pins the limit: 2048 pixels stay serial, 2049 go to the
  // pool.
  EXPECT_TRUE(refresh_runs_parallel(2049, 1));
}

TEST(SmoothBrush, WeightsAndRadius) {
  const std::vector<float> w1 = smooth_blur_weights(1);
  // A radius r gives 2r + 1 weights with the centre at index r. The centre is exactly 1, so the
  // weights are not normalised and the blur has to divide by their sum.
  ASSERT_EQ(w1.size(), 3u);
  EXPECT_NEAR(w1[0], 0.6065f, 1e-4f);
  EXPECT_EQ(w1[1], 1.0f);
  EXPECT_NEAR(w1[2], 0.6065f, 1e-4f);
  // The radius is capped at 64, however large the inputs.
  EXPECT_EQ(smooth_blur_radius(10.0f, 10), 64u);
  const std::vector<float> w64 = smooth_blur_weights(64);
  ASSERT_EQ(w64.size(), 129u);
  // The sigma is half of radius + 1: 32.5 here, and 1 for radius 1, which gives exp(-0.5) = 0.6065
  // above.
  EXPECT_NEAR(w64[0], std::exp(-64.0f * 64.0f / (2 * 32.5f * 32.5f)), 1e-6f);
  EXPECT_EQ(smooth_blur_radius(0.3f, 0), 0u);
  EXPECT_EQ(smooth_blur_radius(0.3f, 5), 2u);
  // NaN has to be caught before the conversion to an unsigned integer, which C++ leaves undefined
  // for it.
  EXPECT_EQ(smooth_blur_radius(std::nanf(""), 5), 0u);
}

TEST(SmoothBrush, BlurSkipsBackgroundAndStrengthOneTakesTheBlur) {
  ScreenFixture f;
  // One row: pixels 0 .. 2 show the surface (0, 0, 1 in red), pixel 3 shows background (1).
  f.view = ToolBlitView::fresh(5, 1);
  f.view.canvases.push_back(float_canvas(5, 1, {0, 0, 0, 1}));
  // Pixel 2 is red on the surface and pixel 3 is red background, so a blur that let the background
  // in would give pixel 2 a higher value.
  for (int x : {2, 3}) write_texel(std::get<1>(f.view.canvases[0].value), x, 0, {1, 0, 0, 1});
  for (int x = 0; x < 5; ++x) {
    ToolBlitPixel px;
    px.triangle = x < 3 ? 0 : ToolBlitPixel::kNoSurface;
    f.view.pixels.push_back(px);
  }
  blur_screen_canvases(f.context, {0, 0, 5, 1}, 1);
  const float w = std::exp(-0.5f);
  // Pixel 3 drops out of both the sum and the weights: 1 / 1.6065 = 0.622. Counted in, it would
  // have made (1 + w) / (1 + 2w) = 0.726.
  EXPECT_FLOAT_EQ(at(f.view.canvases[0], 2, 0).r, 1.0f / (1.0f + w)) << "the background neighbour is left out";
  // Both neighbours of pixel 1 are surface, and only pixel 2 is red: 0.6065 / 2.2131 = 0.274.
  EXPECT_FLOAT_EQ(at(f.view.canvases[0], 1, 0).r, 1.0f * w / (1.0f + 2 * w));
  EXPECT_EQ(at(f.view.canvases[0], 3, 0).r, 1.0f) << "background pixels keep their colour";

  // Strength 1 (constant tip, no influence): the texel takes the blurred screen colour.
  ScreenFixture g;
  const std::uint32_t triangles[] = {0, 1};
  g.view.pixels.assign(256, ToolBlitPixel{});  // all surface, triangle 0
  // Without a blur the screen keeps its hard edge, so the two sides must arrive in the layer as
  // pure red and pure blue.
  smooth_dab(g.context, g.dab(0.9f), 0, triangles, {0, 0, 16, 16});  // radius 0: no blur
  EXPECT_EQ(at(g.layer, 3, 8), (Color{1, 0, 0, 1}));
  EXPECT_EQ(at(g.layer, 12, 8), (Color{0, 0, 1, 1}));
}

// A 96 x 96 panel and layer over two squares drawn one over the other, both mapped onto the
// whole UV square (so every texel is shared by two triangles), with a screen canvas of varied
// colours and a soft tip: smudge and smooth on the pool leave the texels the serial loop over
// the triangles leaves, bit for bit.
struct SharedTexelsFixture {
  static constexpr std::int32_t kSide = 96;
  model::MeshSurface surface;
  ToolBlitView view = ToolBlitView::fresh(kSide, kSide);
  model::CanvasStorage layer = float_canvas(kSide, kSide, {0.2f, 0.3f, 0.9f, 1.0f});
  std::vector<ScreenBrushTarget> targets;
  BrushFalloff falloff;
  ScreenBrushContext context;
  std::vector<std::uint32_t> triangles{0, 1, 2, 3};

  SharedTexelsFixture() {
    surface.source_mesh.positions = model::SharedArray<model::Vec3f>(
        {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-0.6f, 0.7f, 0}, {0.8f, 0.6f, 0}, {0.7f, -0.8f, 0}, {-0.5f, -0.6f, 0}});
    // The second square has its own positions, 4 to 7, but the same UVs as the first, so both
    // write the same texels from different places on the screen.
    surface.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    surface.source_mesh.uvs = model::SharedArray<model::Vec2f>(
        {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
    view.canvases.push_back(float_canvas(kSide, kSide, {0, 0, 0, 1}));
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        write_texel(std::get<1>(view.canvases[0].value), x, y,
                    {float(x) / kSide, float(y) / kSide, float((x * 7 + y * 3) % 11) / 11.0f, 1});
    ToolBlitPixel px;
    px.triangle = 0;
    view.pixels.assign(std::size_t{kSide} * kSide, px);
    targets.push_back({&layer, 0});
    // A soft tip and a flow below 1 blend each texel only in part. A shared texel then depends on
    // which triangle wrote first, so a pool that broke the triangle order would be caught.
    falloff.shape = FalloffShape::Smooth;
    falloff.hardness = 0.3f;
    context.view = &view;
    context.targets = targets;
    context.surface = &surface;
    context.layer_resolution = {kSide, kSide};
    context.panel_size = {kSide, kSide};
    context.falloff = &falloff;
  }
  DabKernel dab() const {
    DabShape shape;
    shape.radius = 0.8f;
    shape.flow = 0.7f;
    return *prepare_dab_kernel(shape);
  }
};

// Compares exactly, without a tolerance. The size of `a` sets the range, so `b` must be at least
// as large.
bool same_texels(const model::CanvasStorage& a, const model::CanvasStorage& b) {
  for (std::uint64_t y = 0; y < a.height(); ++y)
    for (std::uint64_t x = 0; x < a.width(); ++x)
      if (!(at(a, x, y) == at(b, x, y))) return false;
  return true;
}

TEST(ScreenBrushes, SmudgeAndSmoothOnThePoolLeaveWhatTheSerialLoopLeaves) {
  const BrushJitter no_jitter;
  const model::Vec3f anchor{-0.3f, 0.2f, 0};
  {
    // Two equal fixtures, because a dab changes the layer it works on and both runs need the same
    // start.
    SharedTexelsFixture pool, serial;
    smudge_dab(pool.context, pool.dab(), anchor, no_jitter, pool.triangles, {});
    const DabKernel dab = serial.dab();
    // Rebuilds by hand the pixel offset from dab centre to anchor: x goes from 48 to 33.6, so
    // -14.4 pixels, for the direct calls per triangle.
    const model::Vec2f from = project_to_screen_pixels(serial.context.view_projection, anchor, 96, 96);
    const model::Vec2f to = project_to_screen_pixels(serial.context.view_projection, dab.centre, 96, 96);
    for (std::uint32_t t : serial.triangles)
      smudge_triangle(serial.context, dab, {from[0] - to[0], from[1] - to[1]}, no_jitter, t);
    // Two untouched layers would also be equal, so the middle texel must first have left its fill
    // colour.
    EXPECT_FALSE(at(pool.layer, 48, 48) == (Color{0.2f, 0.3f, 0.9f, 1.0f})) << "the dab changed nothing";
    EXPECT_TRUE(same_texels(pool.layer, serial.layer));
  }
  {
    SharedTexelsFixture pool, serial;
    smooth_dab(pool.context, pool.dab(), 0, pool.triangles, {0, 0, 96, 96});
    for (std::uint32_t t : serial.triangles) smooth_triangle(serial.context, serial.dab(), t);
    EXPECT_FALSE(at(pool.layer, 48, 48) == (Color{0.2f, 0.3f, 0.9f, 1.0f})) << "the dab changed nothing";
    EXPECT_TRUE(same_texels(pool.layer, serial.layer));
  }
  // The blur on the pool against one thread.
  SharedTexelsFixture pool, one;
  blur_screen_canvases(pool.context, {0, 0, 96, 96}, 9);
  {
    // The limit of one thread lasts as long as this object, hence the block around it.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    blur_screen_canvases(one.context, {0, 0, 96, 96}, 9);
  }
  EXPECT_TRUE(same_texels(pool.view.canvases[0], one.view.canvases[0]));
}

}  // namespace
}  // namespace orvel
