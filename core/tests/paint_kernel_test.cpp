/*
 * Checks the per-texel arithmetic of painting: writing texels, the frame of a dab, the tip's
 * falloff, the influence terms that weaken it, and the colour rule that mixes paint into a layer.
 * Most inputs are built by small helpers, so a test sets just the values it is about, and expected
 * numbers are worked out by hand. RampImage stands in for brush images because its texels reveal
 * which column was looked up. The last test follows asset images into the environment that a
 * stroke reads.
 */
#include "core/state/tool/paint_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "core/model/canvas_storage.h"
#include "core/state/asset/tool_slot_inputs.h"
#include "core/state/tool/asset_brush_image.h"

namespace orvel {
namespace {

using model::Color;
using model::Vec3f;

template <class Texel>
model::CanvasData<Texel> blank(std::int32_t w, std::int32_t h) {
  // The variant lists the texel types in the order of the CanvasFormat values, since the index of
  // the matching alternative is cast straight to the enum. A float texel gives index 3, for
  // instance. Reordering one list without the other would allocate a canvas of another type, and
  // the std::get below would throw.
  constexpr std::size_t index =
      std::variant<model::Rgba8Texel, model::Rgba32FTexel, std::uint8_t, float>(Texel{}).index();
  auto canvas = model::allocate_canvas(static_cast<model::CanvasFormat>(index), w, h);
  return std::get<model::CanvasData<Texel>>(std::move(canvas).value().value);
}

template <class Texel>
Texel read(const model::CanvasData<Texel>& c, std::uint32_t x, std::uint32_t y) {
  // Canvas texels are split over pages, so a texel is found by page and by offset inside that
  // page, not by y * width + x.
  const auto at = model::canvas_texel_location<Texel>(c.width, x, y);
  return c.pages[at.page].data()[at.offset];
}

TEST(PaintKernel, WriteTexelClampsAndRoundsPerFormat) {
  auto bytes = blank<model::Rgba8Texel>(4, 3);
  // Bytes are clamped to 0..1 and rounded to nearest: 0.5 * 255 = 127.5 becomes 128.
  write_texel(bytes, 2, 1, {1.2f, -0.1f, 0.5f, 1.0f});
  EXPECT_EQ(read(bytes, 2, 1), (model::Rgba8Texel{255, 0, 128, 255}));
  EXPECT_EQ(read(bytes, 1, 2), (model::Rgba8Texel{}));  // neighbours untouched
  // NaN becomes 0 and infinity clamps to 255. The two small values straddle half a byte step:
  // 0.002 * 255 = 0.51 rounds to 1, while 0.0019 * 255 = 0.48 rounds to 0.
  write_texel(bytes, 0, 0, {NAN, 0.002f, 0.0019f, INFINITY});
  EXPECT_EQ(read(bytes, 0, 0), (model::Rgba8Texel{0, 1, 0, 255}));

  auto floats = blank<model::Rgba32FTexel>(4, 3);
  // Float formats store values outside 0..1 unchanged, and single-channel formats, tested below,
  // take the red component alone.
  write_texel(floats, 3, 2, {1.2f, -0.1f, 0.5f, 1.0f});
  EXPECT_EQ(read(floats, 3, 2), (model::Rgba32FTexel{1.2f, -0.1f, 0.5f, 1.0f}));

  auto channel = blank<std::uint8_t>(4, 3);
  write_texel(channel, 1, 1, {0.5f, 1, 1, 1});
  EXPECT_EQ(read(channel, 1, 1), 128);
  auto fchannel = blank<float>(4, 3);
  write_texel(fchannel, 1, 1, {-3.0f, 1, 1, 1});
  EXPECT_EQ(read(fchannel, 1, 1), -3.0f);
}

TEST(PaintKernel, DitheredWriteKeepsExactBytesAndAveragesTheRest) {
  for (int n = 0; n <= 255; ++n) {
    const float v = static_cast<float>(n) / 255.0f;
    // A value that is exactly a byte must come back as that byte for every threshold, even though
    // n / 255 * 255 may be slightly off in float. Otherwise repainting a flat colour would add
    // noise to it.
    for (float e : {1e-7f, 0.25f, 0.5f, 0.999999f}) EXPECT_EQ(dither_byte(v, e), n) << n << " at " << e;
  }
  // A quarter of a byte step rounds up on about a quarter of the texels, the same way every time.
  auto bytes = blank<model::Rgba8Texel>(64, 64);
  const float v = 10.25f / 255.0f;
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) write_texel_dithered(bytes, x, y, {v, v, v, v}, 7);
  int up = 0;
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const auto t = read(bytes, x, y);
      ASSERT_TRUE(t.r == 10 || t.r == 11);
      // Red and alpha start equal and must stay equal, so the channels of a texel have to round
      // with the same threshold.
      ASSERT_EQ(t.r, t.a);
      up += t.r == 11;
    }
  // 4096 texels at a quarter each give 1024. The standard deviation of such a count is about 28,
  // so 120 leaves wide room without accepting a different rate.
  EXPECT_NEAR(up, 1024, 120);
  // The second pass starts from the finished canvas and uses the same seed, so equality shows that
  // the threshold depends on position and seed and not on earlier calls or on what the texel held.
  auto again = bytes;
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) write_texel_dithered(again, x, y, {v, v, v, v}, 7);
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(dither_byte(1.5f, 0.5f), 255);
  EXPECT_EQ(dither_byte(NAN, 0.5f), 0);
  const float e = dither_threshold(3, 4, 5);
  EXPECT_GT(e, 0.0f);
  EXPECT_LT(e, 1.0f);
}

DabShape dab(Vec3f centre, float radius, std::uint32_t seed = 0, std::optional<Vec3f> direction = std::nullopt) {
  DabShape d;
  d.centre = centre;
  d.radius = radius;
  d.seed = seed;
  d.direction = direction;
  return d;
}

TEST(PaintKernel, DabKernelFrameAndItsInverse) {
  // A radius that is almost zero or NaN yields no kernel, so callers have to test the result
  // before they dereference it.
  EXPECT_FALSE(prepare_dab_kernel(dab({0, 0, 0}, 1e-7f)));
  EXPECT_FALSE(prepare_dab_kernel(dab({0, 0, 0}, NAN)));
  // The direction (0, 2, 5) loses its z part and leaves +y as the tangent. The point tested below
  // lies 0.5 along y from the centre, which is one radius, so its local position is (0, 1, 0).
  const auto k = prepare_dab_kernel(dab({1, 2, 3}, 0.5f, 9, Vec3f{0, 2, 5}));
  ASSERT_TRUE(k);
  // The tangent follows the direction flattened onto the dab plane.
  const Vec3f ahead = dab_local_point(*k, {1, 2.5f, 3});
  EXPECT_NEAR(ahead[0], 0, 1e-6f);
  EXPECT_NEAR(ahead[1], 1, 1e-6f);
  EXPECT_NEAR(ahead[2], 0, 1e-6f);
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float v = 0;
      // Reads both matrices as column-major, with row r of column c at c * 4 + r, and multiplies
      // them; the product has to be the identity.
      for (int i = 0; i < 4; ++i) v += k->world_to_local[i * 4 + row] * k->local_to_world[col * 4 + i];
      EXPECT_NEAR(v, row == col ? 1.0f : 0.0f, 1e-5f);
    }
  // Without a usable direction the frame is still orthonormal.
  const auto f = build_dab_frame({1, 0, 0}, Vec3f{1, 0, 0});
  EXPECT_NEAR(f.tangent[0] * f.tangent[0] + f.tangent[1] * f.tangent[1] + f.tangent[2] * f.tangent[2], 1, 1e-6f);
  EXPECT_NEAR(f.tangent[0], 0, 1e-6f);
  EXPECT_NEAR(f.side[0] * f.tangent[0] + f.side[1] * f.tangent[1] + f.side[2] * f.tangent[2], 0, 1e-6f);
}

TEST(PaintKernel, TexelColourRule) {
  const Color old{0.2f, 0.4f, 0.1f, 0.6f};
  const Color red{1, 0, 0, 1};
  EXPECT_EQ(paint_texel_color(old, red, 1, 1, {.operation = SurfaceOperation::Erase}), (Color{0, 0, 0, 0}));
  // A strength that is not finite or not above zero yields no colour at all, which tells the
  // caller to leave the texel alone.
  for (float s : {NAN, INFINITY, -INFINITY, 0.0f, -1.0f})
    EXPECT_FALSE(paint_texel_color(old, red, s, 1, {})) << s;
  // Alpha lock keeps a transparent texel transparent, so nothing is written.
  EXPECT_FALSE(paint_texel_color({0, 0, 0, 0}, red, 1, 1, {.alpha_lock = true}));
  // Colours are premultiplied by alpha. The lock keeps the old alpha of 0.6, so full-strength red
  // is stored with a red component of 0.6 rather than 1.
  const auto locked = paint_texel_color(old, red, 1, 1, {.alpha_lock = true});
  ASSERT_TRUE(locked);
  EXPECT_FLOAT_EQ(locked->a, 0.6f);
  EXPECT_FLOAT_EQ(locked->r, 0.6f);
  // Half-strength red over opaque black gives red 0.5, and alpha 0.5 + 1 * (1 - 0.5) = 1, so an
  // opaque layer stays opaque.
  const auto mixed = paint_texel_color({0, 0, 0, 1}, red, 0.5f, 1, {});
  ASSERT_TRUE(mixed);
  EXPECT_FLOAT_EQ(mixed->r, 0.5f);
  EXPECT_FLOAT_EQ(mixed->a, 1.0f);
}

BrushFalloff falloff(float roundness, float hardness, FalloffShape shape,
                     FalloffEffect effect = FalloffEffect::Gradient) {
  BrushFalloff f;
  f.roundness = roundness;
  f.hardness = hardness;
  f.shape = shape;
  f.effect = effect;
  return f;
}

TEST(PaintKernel, TipFalloffShapes) {
  const auto k = *prepare_dab_kernel(dab({0, 0, 0}, 2));
  const FalloffShape shapes[] = {FalloffShape::Constant, FalloffShape::Smooth, FalloffShape::SquareRoot,
                                 FalloffShape::Sphere,   FalloffShape::Power,  FalloffShape::SharpPower};
  for (auto shape : shapes) {
    EXPECT_EQ(brush_tip_falloff(falloff(1, 0, shape), nullptr, k, {0, 0, 0}), 1.0f);
    // The radius itself is outside the dab, even for Constant, which has no fade.
    EXPECT_EQ(brush_tip_falloff(falloff(1, 0, shape), nullptr, k, {2, 0, 0}), 0.0f);  // exactly at the radius
    EXPECT_EQ(brush_tip_falloff(falloff(1, 0, shape), nullptr, k, {0, 3, 0}), 0.0f);
  }
  // Constant ignores hardness: at 1.99 / 2 = 0.995 of the radius it is still at full strength.
  for (float h : {0.0f, 0.5f, 1.0f})
    EXPECT_EQ(brush_tip_falloff(falloff(1, h, FalloffShape::Constant), nullptr, k, {1.99f, 0, 0}), 1.0f);
  // Halfway out with hardness 0: x = 0.5.
  struct Case {
    FalloffShape shape;
    float value;
  };
  // The expected values differ from one another, so mixing up two shapes would fail. Sphere
  // follows the distance from the centre, sqrt(1 - 0.5 * 0.5), and Power and SharpPower are x to
  // the second and fourth power.
  const Case half[] = {{FalloffShape::Smooth, 0.5f},    {FalloffShape::SquareRoot, std::sqrt(0.5f)},
                       {FalloffShape::Sphere, std::sqrt(0.75f)}, {FalloffShape::Power, 0.25f},
                       {FalloffShape::SharpPower, 0.0625f}};
  for (const auto& c : half) EXPECT_NEAR(brush_tip_falloff(falloff(1, 0, c.shape), nullptr, k, {1, 0, 0}), c.value, 1e-6f);
  // Inside the hard core the strength stays full.
  EXPECT_EQ(brush_tip_falloff(falloff(1, 0.6f, FalloffShape::Power), nullptr, k, {1, 0, 0}), 1.0f);
}

TEST(PaintKernel, SquareTipWithRoundnessZero) {
  const auto k = *prepare_dab_kernel(dab({0, 0, 0}, 1));
  // Flat core |l.x|, |l.y| < 1/sqrt(2); between the square and the circle only Constant is left.
  EXPECT_EQ(brush_tip_falloff(falloff(0, 0, FalloffShape::Smooth), nullptr, k, {0.6f, 0.6f, 0}), 1.0f);
  // The point (0.8, 0.1) is 0.806 from the centre, so it is inside the circle, but 0.8 is past the
  // square's half side of 0.707. The Power case repeats this on the other axis with a negative
  // sign.
  EXPECT_EQ(brush_tip_falloff(falloff(0, 0, FalloffShape::Smooth), nullptr, k, {0.8f, 0.1f, 0}), 0.0f);
  EXPECT_EQ(brush_tip_falloff(falloff(0, 0, FalloffShape::Power), nullptr, k, {0.1f, -0.8f, 0}), 0.0f);
  EXPECT_EQ(brush_tip_falloff(falloff(0, 0, FalloffShape::Constant), nullptr, k, {0.8f, 0.1f, 0}), 1.0f);
}

TEST(PaintKernel, DitheredTipIsAboutHalfAndStablePerSeed) {
  auto k = *prepare_dab_kernel(dab({0, 0, 0}, 1, 5));
  const auto f = falloff(1, 0, FalloffShape::Smooth, FalloffEffect::Dithered);
  // Smooth gives 0.5 at half the radius: sample a ring there.
  int on = 0;
  std::vector<float> first;
  for (int i = 0; i < 2000; ++i) {
    // The step is 2 * pi / 2000, so the samples go once around the ring, where the undithered
    // strength is 0.5 at every point.
    const float a = static_cast<float>(i) * 0.0031415926f;
    const float v = brush_tip_falloff(f, nullptr, k, {0.5f * std::cos(a), 0.5f * std::sin(a), 0});
    ASSERT_TRUE(v == 0.0f || v == 1.0f);
    on += v == 1.0f;
    first.push_back(v);
  }
  EXPECT_NEAR(on, 1000, 120);
  int same = 0;
  for (int i = 0; i < 2000; ++i) {
    const float a = static_cast<float>(i) * 0.0031415926f;
    same += brush_tip_falloff(f, nullptr, k, {0.5f * std::cos(a), 0.5f * std::sin(a), 0}) == first[i];
  }
  EXPECT_EQ(same, 2000);
  // Changing the seed on the prepared kernel leaves its geometry alone, so any difference comes
  // from the dither pattern. Independent patterns would differ at about 1000 of the 2000 points.
  k.seed = 6;
  int changed = 0;
  for (int i = 0; i < 2000; ++i) {
    const float a = static_cast<float>(i) * 0.0031415926f;
    changed += brush_tip_falloff(f, nullptr, k, {0.5f * std::cos(a), 0.5f * std::sin(a), 0}) != first[i];
  }
  EXPECT_GT(changed, 500);
}

TEST(PaintKernel, InfluenceTerms) {
  const Vec3f towards{0, 0, 1};
  const Vec3f view{0, 0, -1};
  EXPECT_EQ(front_facing_factor(towards, view, 1.0f), 1.0f);
  // A threshold of 1 leaves the ramp no width, so a normal that is even slightly tilted, here to a
  // cosine of 0.99995, already gets nothing.
  EXPECT_EQ(front_facing_factor({0, 0.01f, 0.99995f}, view, 1.0f), 0.0f);
  EXPECT_EQ(front_facing_factor({0, 1, 0}, view, 0.0f), 0.0f);
  // The cosine is 0.8, and the ramp from the threshold to 1 gives (0.8 - 0.6) / (1 - 0.6) = 0.5.
  EXPECT_NEAR(front_facing_factor({0, 0.6f, 0.8f}, view, 0.6f), 0.5f, 1e-6f);
  EXPECT_EQ(influence_ramp(-1.0f, 0.0f), 0.0f);

  // A zero or NaN normal has no usable weights to scale to a sum of 1, so the result is empty.
  // With exponent 1 the weights below are the plain components over their sum: 0.6 / 1.4.
  EXPECT_FALSE(triplanar_weights({0, 0, 0}, 0.5f));
  EXPECT_FALSE(triplanar_weights({0, 0, 0}, 0.0f));
  EXPECT_FALSE(triplanar_weights({NAN, NAN, NAN}, 1.0f));
  const auto w = triplanar_weights({0, 0.6f, 0.8f}, 1.0f);
  ASSERT_TRUE(w);
  EXPECT_NEAR((*w)[1], 0.6f / 1.4f, 1e-6f);
  EXPECT_NEAR((*w)[0] + (*w)[1] + (*w)[2], 1.0f, 1e-6f);
}

// A w x h image whose texel (x, y) has red x / w and byte value x.
class RampImage final : public BrushImage {
 public:
  RampImage(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
  std::uint32_t width() const override { return w_; }
  std::uint32_t height() const override { return h_; }
  float aspect() const override { return static_cast<float>(w_) / static_cast<float>(h_); }
  // The cast keeps the low eight bits, so a byte names its column only up to column 255. The masks
  // and stencils read through it here are 256 wide for that reason.
  std::uint8_t sample_u8(std::uint32_t x, std::uint32_t) const override { return static_cast<std::uint8_t>(x); }
  Color sample_rgba(std::uint32_t x, std::uint32_t y) const override {
    return {static_cast<float>(x) / static_cast<float>(w_), static_cast<float>(y), 0, 1};
  }

 private:
  std::uint32_t w_, h_;
};

TEST(PaintKernel, TipImageReplacesTheProceduralTip) {
  const auto k = *prepare_dab_kernel(dab({0, 0, 0}, 1));
  const auto f = falloff(1, 0, FalloffShape::Constant);
  const RampImage square(100, 100);
  // Local x -0.5 -> u 0.25 -> column 25 -> red 0.25 -> 63 / 255.
  EXPECT_FLOAT_EQ(brush_tip_falloff(f, &square, k, {-0.5f, 0, 0}), 63.0f / 255.0f);
  EXPECT_EQ(brush_tip_falloff(f, &square, k, {-0.99f, 0, 0}), 0.0f);  // red 0
  // A wide image (aspect 2) fills the disc's width and half its height.
  const RampImage wide(200, 100);
  EXPECT_EQ(brush_tip_falloff(f, &wide, k, {0.9f, 0.6f, 0}), 0.0f);
  // At aspect 2 the image covers y from -0.5 to 0.5, so 0.4 is inside it. Local x 0.9 gives u
  // 0.95, column 190, and red 0.95.
  EXPECT_GT(brush_tip_falloff(f, &wide, k, {0.9f, 0.4f, 0}), 0.9f);
  EXPECT_EQ(brush_tip_falloff(f, &square, k, {1.0f, 0, 0}), 0.0f);  // at the radius
}

TEST(PaintKernel, TriplanarLookups) {
  const PlaceholderBrushImage placeholder;
  EXPECT_EQ(placeholder.sample_rgba(10, 10), (Color{1, 0, 1, 1}));
  EXPECT_EQ(placeholder.sample_rgba(300, 10), (Color{0, 0, 1, 1}));
  EXPECT_EQ(placeholder.sample_u8(300, 300), 200);
  // Facing +z the image is looked up at (frac(x), frac(y)): x = 0.1 -> column 409 (odd square).
  EXPECT_EQ(sample_triplanar(placeholder, {0.1f, 0.01f, 0.5f}, {0, 0, 1}, 1, 1), (Color{0, 0, 1, 1}));
  // The fraction is taken downwards, so x = -0.99 becomes 0.01 and lands in the first square, not
  // near the far edge.
  EXPECT_EQ(sample_triplanar(placeholder, {-0.99f, 0.01f, 0.5f}, {0, 0, -1}, 1, 1), (Color{1, 0, 1, 1}));
  // Without weights the lookup returns opaque black, and the mask factor below returns 0.
  EXPECT_EQ(sample_triplanar(placeholder, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, 1, 1), (Color{0, 0, 0, 1}));

  const RampImage mask(256, 4);
  EXPECT_EQ(triplanar_mask_factor(mask, {0.5f, 0.25f, 0.75f}, {0, 0, 0}, 1, 0.5f), 0.0f);
  EXPECT_EQ(triplanar_mask_factor(mask, {0.5f, 0.25f, 0.75f}, {0, 0, 1}, 1, 0.5f), 128.0f / 255.0f);
  // At scale 2, y = 0.25 becomes 0.5 and z = 0.75 becomes 1.5, which wraps to 0.5, so both
  // coordinates lead to index 128 of 256.
  EXPECT_EQ(triplanar_mask_factor(mask, {0.5f, 0.25f, 0.75f}, {1, 0, 0}, 2, 0.5f), 128.0f / 255.0f);
}

SurfaceInfluenceProvider influence_off() {
  SurfaceInfluenceProvider p;
  p.use_stencil = false;
  p.use_triplanar = false;
  p.use_front_facing = false;
  p.use_initial_normal = false;
  return p;
}

TEST(PaintKernel, BrushInfluenceTerms) {
  const RampImage stencil(256, 256);
  InfluenceEnvironment env;
  // Entry 0 belongs to the stroke itself and entry 1 to its mirror copy. With identity matrices a
  // world position is already its ndc position.
  env.view_projections = {model::kIdentity4, model::kIdentity4};
  env.viewport = {2, 2};
  env.view_directions = {{0, 0, -1}, {0, 0, 1}};
  const Vec3f up{0, 0, 2};  // not normalised: the term normalises it

  auto p = influence_off();
  EXPECT_EQ(brush_influence(p, env, 0, {0.5f, 0, 0}, up), 1.0f);  // every term off
  p.use_stencil = true;
  p.use_triplanar = true;
  EXPECT_EQ(brush_influence(p, env, 0, {0.5f, 0, 0}, up), 1.0f);  // images missing: terms off
  env.stencil = &stencil;
  // ndc x 0.5 on a 2-pixel viewport -> pixel 0.5 -> u 0.75 -> column 192.
  EXPECT_FLOAT_EQ(brush_influence(p, env, 0, {0.5f, 0, 0}, up), 192.0f / 255.0f);
  // The stencil repeats: pixel 2.5 wraps to the same column as 0.5.
  EXPECT_FLOAT_EQ(brush_influence(p, env, 0, {2.5f, 0, 0}, up), 192.0f / 255.0f);
  // The column is 0.25 * 256 = 64. The row is also 64 although y is positive, because image rows
  // run downwards while ndc y runs upwards.
  const auto texel = stencil_texel(stencil, env, 0, {-0.5f, 0.5f, 0});
  ASSERT_TRUE(texel);
  EXPECT_EQ(*texel, (std::array<std::uint32_t, 2>{64, 64}));

  p = influence_off();
  p.use_front_facing = true;
  p.front_facing_threshold = 1.0f;
  EXPECT_EQ(brush_influence(p, env, 0, {0, 0, 0}, up), 1.0f);
  EXPECT_EQ(brush_influence(p, env, 1, {0, 0, 0}, up), 0.0f);  // the mirror copy looks the other way
  // Normalising (0, 0.1, 1) gives z = 0.995, below the threshold of 1. A zero normal cannot be
  // normalised and counts as not facing.
  EXPECT_EQ(brush_influence(p, env, 0, {0, 0, 0}, {0, 0.1f, 1}), 0.0f);
  EXPECT_EQ(brush_influence(p, env, 0, {0, 0, 0}, {0, 0, 0}), 0.0f);

  p = influence_off();
  p.use_initial_normal = true;
  p.initial_normal_threshold = 0.5f;
  p.initial_normals = {{1, {0, 0, 1}}};
  EXPECT_EQ(brush_influence(p, env, 0, {0, 0, 0}, up), 1.0f);
  EXPECT_EQ(brush_influence(p, env, 0, {0, 0, 0}, {1, 0, 0}), 0.0f);
  EXPECT_EQ(brush_influence(p, env, 1, {0, 0, 0}, {1, 0, 0}), 1.0f);  // no normal recorded for copy 1

  const RampImage mask(256, 4);
  env.triplanar_mask = &mask;
  p = influence_off();
  p.use_triplanar = true;
  EXPECT_EQ(brush_influence(p, env, 0, {0.5f, 0.25f, 0.75f}, {0, 0, 0}), 0.0f);
  EXPECT_FLOAT_EQ(brush_influence(p, env, 0, {0.5f, 0.25f, 0.75f}, up), 128.0f / 255.0f);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// The asset cache's images as brush images, and their place in the stroke's environment.
TEST(SlotImages, AssetImagesReachTheEnvironmentByTarget) {
  auto grey = std::make_shared<AssetImage>();
  grey->texels = AssetImage::GrayTexels{0, 255};
  grey->width = 2;
  grey->height = 1;
  grey->aspect = 2.0f;
  auto colour = std::make_shared<AssetImage>();
  colour->texels = AssetImage::ColorTexels{{51, 102, 153, 255}};
  colour->width = colour->height = 1;
  const auto empty = std::make_shared<AssetImage>();  // no texels: nothing to sample

  const auto tip = brush_image_of(grey);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->width(), 2u);
  EXPECT_EQ(tip->aspect(), 2.0f);
  EXPECT_EQ(tip->sample_u8(1, 0), 255);
  EXPECT_EQ(tip->sample_rgba(0, 0), (Color{0, 0, 0, 1}));
  EXPECT_FALSE(brush_image_of(empty));
  EXPECT_FALSE(brush_image_of(nullptr));

  ToolSlotInputs in;
  in.brush_alpha = grey;
  in.triplanar_influence = empty;
  in.paint_color = {nullptr, colour, colour};
  in.view_transform = {{{2, 0, 0}, {0, 3, 0}, {4, 5, 1}}};
  ToolEnvironment env;
  // The second number picks the entry of paint_color, while the results are stored in the order of
  // the targets. Target 0 therefore gets image 2, and number 7 is past the end and gets none
  // instead of being read out of range.
  const PaintTarget targets[] = {{nullptr, 2}, {nullptr, 0}, {nullptr, 1}, {nullptr, 7}};
  attach_slot_images(env, in, targets);
  EXPECT_TRUE(env.tip);
  EXPECT_FALSE(env.stencil);
  EXPECT_FALSE(env.triplanar_mask);
  ASSERT_EQ(env.colour_images.size(), 4u);
  ASSERT_TRUE(env.colour_images[0]);
  EXPECT_NEAR(env.colour_images[0]->sample_rgba(0, 0).g, 0.4f, 1e-6f);
  EXPECT_FALSE(env.colour_images[1]);  // that domain has no image
  EXPECT_TRUE(env.colour_images[2]);
  EXPECT_FALSE(env.colour_images[3]);  // beyond the domains
  EXPECT_EQ(env.stencil_transform, (model::Mat3f{2, 0, 0, 0, 3, 0, 4, 5, 1}));

  // A panel without a zoom gives an infinite transform: the stencil stays unmoved.
  in.view_transform[0][0] = INFINITY;
  // The environment still holds the transform from the first call, so this also shows that a
  // transform that is not finite replaces it with the identity rather than leaving it in place.
  attach_slot_images(env, in, targets);
  EXPECT_EQ(env.stencil_transform, model::kIdentity3);
}

}  // namespace
}  // namespace orvel
