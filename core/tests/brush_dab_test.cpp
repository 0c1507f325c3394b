#include "core/state/tool/brush_dab.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/model/texture_set_runtime.h"
#include "core/state/tool/brush_pass.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

BrushDab point_at(float x, float radius = 2.0f) {
  BrushDab d;
  d.anchor_kind = BrushDab::kNoAnchor;
  d.centre = {x, 0, 0};
  d.screen = {x, 0};
  d.radius = radius;
  d.flow = 1;
  d.colours = {{1, 0, 0, 1}};
  return d;
}

BrushStrokeSampler sampler(float spacing, std::uint32_t max_samples) {
  BrushStrokeSampler s;
  s.spacing_factor.value = spacing;
  s.max_samples_per_event.value = max_samples;
  return s;
}

// Two triangles sharing vertices 0 and 2, with a different normal on each triangle's corners:
// read per vertex, triangle 1 would take triangle 0's normals.
TEST(BrushDab, NormalsAreReadPerTriangleCorner) {
  model::MeshSurface surface = testing::tool_blit_plane();
  const model::Vec3f up{0, 0, 1}, side{1, 0, 0};
  surface.source_mesh.normals = model::SharedArray<model::Vec3f>({up, up, up, side, side, side});

  StrokeGeometry g;
  g.source_indices = surface.source_mesh.indices;
  g.source_normals = surface.source_mesh.normals;
  EXPECT_EQ(g.source_normal(0, 0.2f, 0.3f), up);
  EXPECT_EQ(g.source_normal(1, 0.2f, 0.3f), side);
  g.source_normals = model::SharedArray<model::Vec3f>({up, up, up});  // too short for triangle 1
  EXPECT_EQ(g.source_normal(1, 0.2f, 0.3f), (model::Vec3f{}));

  // A 16 x 16 panel over the square: the upper left pixels lie on triangle 1, the lower right on 0.
  PanelViewState panel;
  const model::CanvasLayer layer;
  panel.tool_blit_targets =
      testing::build_tool_blit_views(surface, testing::tool_blit_plane_camera(), 16, 16, {Mat4::identity()}, layer);
  const auto on1 = stroke_point_from_pointer(surface, panel, {}, nullptr, 2.5f, 2.5f);
  const auto on0 = stroke_point_from_pointer(surface, panel, {}, nullptr, 13.5f, 13.5f);
  ASSERT_TRUE(on1 && on0);
  EXPECT_EQ(on1->normal, side);
  EXPECT_EQ(on0->normal, up);
}

TEST(BrushDab, SpacingLaysEvenDabsAndCarriesTheRest) {
  struct Case {
    std::uint32_t max_samples;
    std::size_t dabs;
  };
  for (const Case c : {Case{20, 10}, Case{10, 10}, Case{4, 4}}) {
    BrushDab previous;
    const BrushStrokeSampler s = sampler(0.5f, c.max_samples);
    EXPECT_TRUE(sample_stroke_dabs(s, previous, point_at(0)).empty());  // the first point starts the segment
    const auto dabs = sample_stroke_dabs(s, previous, point_at(10));
    ASSERT_EQ(dabs.size(), c.dabs);
    for (std::size_t k = 0; k < dabs.size(); ++k) {
      const float t = static_cast<float>(k + 1) / static_cast<float>(c.dabs + 1);
      EXPECT_NEAR(dabs[k].centre[0], 10 * t, 1e-5f) << c.max_samples << " " << k;
      EXPECT_EQ(dabs[k].anchor_kind, BrushDab::kAnchored);
      EXPECT_FLOAT_EQ(dabs[k].anchor[0], k == 0 ? 0.0f : dabs[k - 1].centre[0]);
      EXPECT_EQ(dabs[k].direction_flag, 1u);
      EXPECT_FLOAT_EQ(dabs[k].direction[0], 1.0f);
      if (k > 0) {
        EXPECT_NE(dabs[k].seed, dabs[k - 1].seed);
      }
    }
    EXPECT_EQ(previous.centre, dabs.back().centre);  // the last dab is the next segment's start
  }
}

TEST(BrushDab, SlowStrokesAndGapsAndZeroLimits) {
  const BrushStrokeSampler s = sampler(0.5f, 20);
  BrushDab previous;
  (void)sample_stroke_dabs(s, previous, point_at(0));
  // Closer than one spacing: no dab, the previous stays, so the distance keeps growing.
  EXPECT_TRUE(sample_stroke_dabs(s, previous, point_at(0.6f)).empty());
  EXPECT_EQ(previous.centre[0], 0.0f);
  EXPECT_EQ(sample_stroke_dabs(s, previous, point_at(1.2f)).size(), 1u);
  // Off the surface the segment ends; the next point only starts a new one.
  EXPECT_TRUE(sample_stroke_dabs(s, previous, std::nullopt).empty());
  EXPECT_FALSE(previous.is_dab());
  EXPECT_TRUE(sample_stroke_dabs(s, previous, point_at(50)).empty());
  // A zero limit emits nothing and keeps the previous dab.
  EXPECT_TRUE(sample_stroke_dabs(sampler(0.5f, 0), previous, point_at(60)).empty());
  EXPECT_EQ(previous.centre[0], 50.0f);
  // Zero spacing: the point replaces the previous one.
  EXPECT_TRUE(sample_stroke_dabs(sampler(0, 20), previous, point_at(70)).empty());
  EXPECT_EQ(previous.centre[0], 70.0f);
}

TEST(BrushDab, MirrorCopiesAreMirrorMajor) {
  model::SymmetryConfig symmetry;
  symmetry.axis = {true, true, false};
  const std::vector<Mat4> transforms = symmetry.mirror_transforms();
  ASSERT_EQ(transforms.size(), 4u);
  BrushDab a = point_at(1);
  a.centre = {1, 2, 3};
  a.normal = {1, 0, 0};
  a.anchor_kind = BrushDab::kAnchored;
  a.anchor = {0.5f, 2, 3};
  a.direction_flag = 1;
  a.direction = {1, 0, 0};
  a.seed = 7;
  BrushDab b = a;
  b.centre = {4, 5, 6};
  b.seed = 8;
  const BrushDab dabs[] = {a, b};
  const auto out = mirror_brush_dabs(dabs, transforms);
  ASSERT_EQ(out.size(), 8u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Mat4& m = transforms[i / 2];
    const BrushDab& src = dabs[i % 2];
    EXPECT_EQ(out[i].mirror, i / 2);
    EXPECT_EQ(out[i].seed, src.seed);
    const Vec3 c = m.transform_point({src.centre[0], src.centre[1], src.centre[2]});
    EXPECT_EQ(out[i].centre, (model::Vec3f{c.x, c.y, c.z}));
    const Vec3 an = m.transform_point({src.anchor[0], src.anchor[1], src.anchor[2]});
    EXPECT_EQ(out[i].anchor, (model::Vec3f{an.x, an.y, an.z}));
    EXPECT_NEAR(std::hypot(out[i].normal[0], out[i].normal[1], out[i].normal[2]), 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(out[i].direction[0]), 1.0f, 1e-6f);
  }
}

TEST(BrushDab, Jitter) {
  BrushJitter jitter;
  jitter.enabled.value = true;
  jitter.size.value = 1.0f;
  jitter.rotation.value = 0.0f;
  jitter.hue.value = 0.0f;
  jitter.saturation.value = 0.0f;
  jitter.value.value = 0.0f;
  // Size 1: the radius ranges over [0, 2r) with the seed's r_0.
  float lo = 10, hi = 0;
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    BrushDab d = point_at(0, 1.0f);
    d.seed = seed;
    apply_brush_jitter(jitter, d);
    EXPECT_NEAR(d.radius, 2.0f * jitter_random(seed, 0), 1e-6f);
    lo = std::min(lo, d.radius);
    hi = std::max(hi, d.radius);
  }
  EXPECT_LT(lo, 0.01f);
  EXPECT_GT(hi, 1.99f);

  // Rotation turns the direction about the normal and keeps it unit length.
  jitter.size.value = 0;
  jitter.rotation.value = 1;
  BrushDab r = point_at(0);
  r.normal = {0, 0, 1};
  r.direction_flag = 1;
  r.direction = {1, 0, 0};
  r.seed = 3;
  apply_brush_jitter(jitter, r);
  const float angle = (2 * jitter_random(3, 1) - 1) * 3.14159265f;
  EXPECT_NEAR(r.direction[0], std::cos(angle), 1e-5f);
  EXPECT_NEAR(r.direction[1], std::sin(angle), 1e-5f);
  EXPECT_NEAR(r.direction[2], 0.0f, 1e-6f);

  // Colour jitter: transparent colours become zero, others keep their alpha (at most 1).
  jitter.rotation.value = 0;
  jitter.hue.value = 1;
  jitter.value.value = 0.5f;
  BrushDab c = point_at(0);
  c.colours = {{0, 0, 0, 0}, {0.2f, 0.1f, 0.05f, 0.5f}, {1, 1, 1, 2}};
  c.seed = 11;
  apply_brush_jitter(jitter, c);
  EXPECT_EQ(c.colours[0], (model::Color{0, 0, 0, 0}));
  EXPECT_EQ(c.colours[1].a, 0.5f);
  EXPECT_EQ(c.colours[2].a, 1.0f);
  EXPECT_NE(c.colours[1], (model::Color{0.2f, 0.1f, 0.05f, 0.5f}));

  // Switched off, nothing changes.
  jitter.enabled.value = false;
  BrushDab off = point_at(0);
  apply_brush_jitter(jitter, off);
  EXPECT_EQ(off.radius, 2.0f);
}

TEST(BrushDab, DisplayTilesOfTriangles) {
  using Tri = model::Vec2f[3];
  struct Case {
    Tri uv;
    std::int64_t w, h, tile;
    std::vector<std::int64_t> tiles;
  };
  const Case cases[] = {
      {{{0.1f, 0.1f}, {0.2f, 0.1f}, {0.1f, 0.2f}}, 512, 512, 128, {0}},
      // Across the left edge: the column tiles wrap to the far side.
      {{{-0.25f, 0.6f}, {0.25f, 0.6f}, {0, 0.7f}}, 512, 512, 128, {11, 8, 9}},
      // Wider than the layer: every column tile once, in order.
      {{{-1, 0}, {2, 0}, {0, 0.1f}}, 256, 256, 128, {0, 1}},
      {{{0, 0}, {1, 1}, {0, 1}}, 0, 512, 128, {}},
      {{{NAN, 0}, {1, 1}, {0, 1}}, 512, 512, 128, {}},
      // A side that is not a multiple of the tile: three columns of 300 / 128.
      {{{0.9f, 0.0f}, {0.95f, 0.0f}, {0.9f, 0.01f}}, 300, 100, 128, {2}},
      // Tiling UVs far from the unit square: texel 10854 of 1024 is column 614, tile 2.
      {{{10.6f, 0.1f}, {10.61f, 0.1f}, {10.6f, 0.11f}}, 1024, 256, 256, {2}},
      {{{-7.4f, -3.7f}, {-7.39f, -3.7f}, {-7.4f, -3.69f}}, 1024, 1024, 256, {6}},
      // Texels wrap, not tiles: past a side of 1000, texel 1012 is texel 12 of tile 0.
      {{{1.012f, 0.0f}, {1.015f, 0.0f}, {1.012f, 0.01f}}, 1000, 100, 256, {0}},
      {{{0.99f, 0.0f}, {1.01f, 0.0f}, {0.99f, 0.01f}}, 1000, 100, 256, {3, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(display_tiles_of_triangle(c.uv, c.w, c.h, c.tile), c.tiles);
}

// Layer sides may exceed 16 bits: texel records keep every column.
TEST(BrushDab, TexelRecordsReachEveryColumnOfAWideLayer) {
  const model::Vec2f uv[3] = {{0.99f, 0}, {1, 0}, {0.99f, 1}};
  const auto records = rasterize_triangle_to_texels(uv, 70000, 1);
  ASSERT_FALSE(records.empty());
  std::uint32_t widest = 0;
  for (const TexelRecord& r : records) widest = std::max(widest, r.x);
  EXPECT_GT(widest, 69000u);
  EXPECT_LT(widest, 70000u);
}

TEST(BrushDab, DisplayTileMarking) {
  StrokeGeometry g;
  g.query_uvs = {Vec2{0.1f, 0.1f}, Vec2{0.2f, 0.1f}, Vec2{0.1f, 0.2f},
                 Vec2{0.6f, 0.6f}, Vec2{0.9f, 0.6f}, Vec2{0.6f, 0.9f}};
  g.query_indices = {0, 1, 2, 3, 4, 5};
  model::DisplayTileDirty dirty;
  **dirty.write() = BitVec(16);
  DisplayTileTarget target{model::TextureSetDisplayMode::GpuForward, {512, 512}, &dirty};
  const std::uint32_t both[] = {0, 1};
  auto set_bits = [&] {
    std::vector<std::size_t> bits;
    auto r = dirty.read();
    for (std::size_t i = 0; i < (*r)->size(); ++i)
      if ((*r)->get(i)) bits.push_back(i);
    return bits;
  };
  mark_triangle_display_tiles_dirty(target, g, both);
  EXPECT_EQ(set_bits(), (std::vector<std::size_t>{0, 10, 11, 14, 15}));

  // Deferred display: no bit. A bit vector older than the layers: indices past it are skipped.
  (*dirty.write())->fill(false);
  target.mode = model::TextureSetDisplayMode::CpuDeferred;
  mark_triangle_display_tiles_dirty(target, g, both);
  EXPECT_TRUE(set_bits().empty());
  target.mode = model::TextureSetDisplayMode::GpuForward;
  **dirty.write() = BitVec(12);
  mark_triangle_display_tiles_dirty(target, g, both);
  EXPECT_EQ(set_bits(), (std::vector<std::size_t>{0, 10, 11}));
}

}  // namespace
}  // namespace orvel
