// Composing a texture set's layers on the CPU, and the two passes built on it.

#include "core/state/viewport/layer_sampling.h"

#include <gtest/gtest.h>

#include <bit>

#include "core/model/canvas_storage.h"

namespace orvel {
namespace {

using model::CanvasFormat;
using model::Color;
using model::DomainStorage;
using model::DomainUsage;

// Composes small layer stacks at single points on the CPU and compares the colours with values
// worked out by hand, then runs the two passes that turn such samples into display pixels and tile
// texels. Layers made of constants give the same colour everywhere; canvases come in where the
// position itself is tested. Storage 0 is the mask and the other domains follow it. For the pixel
// pass, resolve_display_domains picks the domain behind each output, and pack_display_uv packs a
// stack index with the point to sample.
model::CanvasLayer constant_layer(std::vector<DomainStorage> storages) {
  model::CanvasLayer layer;
  layer.resolution = {4, 4};
  layer.domain_storages = std::move(storages);
  return layer;
}

// The bottom layer comes first, since later items compose over earlier ones.
LayerSampleStack stack_of(std::initializer_list<const model::CanvasLayer*> layers) {
  LayerSampleStack s;
  for (const model::CanvasLayer* l : layers) s.items.push_back(LayerSampleItem::of_layer(*l));
  return s;
}

void expect_color(Color got, Color want) {
  EXPECT_NEAR(got.r, want.r, 1e-6f);
  EXPECT_NEAR(got.g, want.g, 1e-6f);
  EXPECT_NEAR(got.b, want.b, 1e-6f);
  EXPECT_NEAR(got.a, want.a, 1e-6f);
}

// Layers are sampled at the uv and tool previews at the pixel. For constants neither matters, so
// most tests use these fixed values.
constexpr std::array<std::int32_t, 2> kPixel{0, 0};
constexpr std::array<float, 2> kUv{0.3f, 0.3f};

TEST(LayerSampling, EmptyStackAndMissingActiveComposeToNothing) {
  const LayerSampleStack empty;
  // Domain 0 is read from the active item and the others from the item list; neither is set here.
  for (std::size_t d : {0u, 1u, 2u}) expect_color(sample_layers_nearest(empty, d, kPixel, kUv), {});
}

TEST(LayerSampling, DisabledStorageIsSkippedButItsMaskStillWeighsOtherDomains) {
  // Bottom: green in domain 1. Top: mask 0.5, domain 1 disabled, red in domain 2.
  const model::CanvasLayer bottom = constant_layer(
      {DomainStorage::disabled(), DomainStorage::constant({0, 1, 0, 1}), DomainStorage::disabled()});
  const model::CanvasLayer top =
      constant_layer({DomainStorage::constant({0.5f, 0, 0, 1}), DomainStorage::disabled(),
                      DomainStorage::constant({1, 0, 0, 1})});
  const LayerSampleStack s = stack_of({&bottom, &top});
  // The top layer is Disabled in this domain, so its mask of 0.5 must not fade the green below.
  expect_color(sample_layers_nearest(s, 1, kPixel, kUv), {0, 1, 0, 1});
  // Only the top has colour here. Its mask scales the premultiplied red and alpha alike, from 1 to
  // 0.5.
  expect_color(sample_layers_nearest(s, 2, kPixel, kUv), {0.5f, 0, 0, 0.5f});
}

TEST(LayerSampling, MaskDomainIsTheActiveLayerAloneWithFullWeight) {
  model::CanvasLayer active = constant_layer({DomainStorage::constant({0.25f, 0.25f, 0.25f, 1})});
  active.blend_factor = 0.5f;  // the layer's own opacity still applies
  const model::CanvasLayer other = constant_layer({DomainStorage::constant({1, 1, 1, 1})});
  LayerSampleStack s = stack_of({&other});
  // The stack holds a full white mask, but without an active item the mask domain stays empty.
  expect_color(sample_layers_nearest(s, 0, kPixel, kUv), {});
  s.active = LayerSampleItem::of_layer(active);
  // Opacity scales all four channels: 0.25 * 0.5 = 0.125, and alpha 1 * 0.5 = 0.5. Weighing the
  // mask by itself as well would give 0.03125.
  expect_color(sample_layers_nearest(s, 0, kPixel, kUv), {0.125f, 0.125f, 0.125f, 0.5f});
}

TEST(LayerSampling, CheckerBackdropAlternatesPerCellAndLayersComposeOverIt) {
  LayerSampleStack s;
  s.items.push_back(LayerSampleItem::checker());
  // A cell is 1 / 128 wide, and these points are cell centres. Cells whose column and row add up
  // to an even number are light, so (0, 0) and (1, 1) match and (1, 0) is dark.
  expect_color(sample_layers_nearest(s, 1, kPixel, {0.5f / 128, 0.5f / 128}), {0.7f, 0.7f, 0.7f, 1});
  expect_color(sample_layers_nearest(s, 1, kPixel, {1.5f / 128, 0.5f / 128}), {0.3f, 0.3f, 0.3f, 1});
  expect_color(sample_layers_nearest(s, 1, kPixel, {1.5f / 128, 1.5f / 128}), {0.7f, 0.7f, 0.7f, 1});
  // Half-transparent black over the light cell (premultiplied source-over).
  const model::CanvasLayer layer =
      constant_layer({DomainStorage::disabled(), DomainStorage::constant({0, 0, 0, 0.5f})});
  s.items.push_back(LayerSampleItem::of_layer(layer));
  // The light cell keeps the share the layer leaves free: 0 + 0.7 * (1 - 0.5) = 0.35, and alpha is
  // 0.5 + 1 * 0.5 = 1.
  expect_color(sample_layers_nearest(s, 1, kPixel, {0.5f / 128, 0.5f / 128}), {0.35f, 0.35f, 0.35f, 1});
}

TEST(LayerSampling, CanvasTexelsAreReadNearestWithWrapAndPreviewsAtThePixel) {
  auto canvas = model::allocate_canvas(CanvasFormat::ByteColor, 4, 1);
  auto& texels = std::get<model::CanvasStorage::Rgba8>(canvas->value).pages[0];
  // Red is 51, 102, 153 and 204, or 0.2 to 0.8 as floats, so the value read tells which column was
  // hit.
  for (std::uint8_t x = 0; x < 4; ++x) texels[x] = {std::uint8_t(51 * (x + 1)), 0, 0, 255};
  model::CanvasLayer layer;
  layer.resolution = {4, 1};
  layer.domain_storages = {DomainStorage::disabled(), DomainStorage::canvas(std::move(*canvas))};
  const LayerSampleStack s = stack_of({&layer});
  // 0.30 * 4 = 1.2 falls in column 1. In the next check -0.05 wraps to 0.95, and 0.95 * 4 = 3.8
  // falls in column 3.
  EXPECT_FLOAT_EQ(sample_layers_nearest(s, 1, kPixel, {0.30f, 0.5f}).r, 0.4f);   // column 1
  EXPECT_FLOAT_EQ(sample_layers_nearest(s, 1, kPixel, {-0.05f, 0.5f}).r, 0.8f);  // wraps to 3

  // The preview takes the view's canvases at the screen pixel, masked by its canvas 0.
  ToolBlitView view = ToolBlitView::fresh(2, 1);
  // The view's canvases are indexed by domain, so the mask has to be added before the colours of
  // domain 1.
  view.canvases.push_back(*model::allocate_canvas(CanvasFormat::ByteChannel, 2, 1));
  auto& mask = std::get<model::CanvasStorage::R8>(view.canvases[0].value).pages[0];
  // Only pixel 0 is let through; pixel 1 keeps the zero from allocation.
  mask[0] = 255;
  view.canvases.push_back(*model::allocate_canvas(CanvasFormat::FloatColor, 2, 1));
  auto& colours = std::get<model::CanvasStorage::Rgba32F>(view.canvases[1].value).pages[0];
  colours[0] = {0, 0, 1, 1};
  colours[1] = {0, 1, 0, 1};
  LayerSampleStack p;
  p.items.push_back(LayerSampleItem::preview(layer, view));
  expect_color(sample_layers_nearest(p, 1, {0, 0}, kUv), {0, 0, 1, 1});
  // Pixel 1 holds green, but its mask is 0. The layer's own red canvas doesn't show through in its
  // place.
  expect_color(sample_layers_nearest(p, 1, {1, 0}, kUv), {0, 0, 0, 0});  // mask 0
  // The view is 2 wide, so a pixel at x = 5 has no texel to read and gives nothing.
  expect_color(sample_layers_nearest(p, 1, {5, 0}, kUv), {0, 0, 0, 0});  // outside the view
}

model::DomainContainer domains_of(std::initializer_list<DomainUsage> custom) {
  model::DomainContainer c;
  for (DomainUsage u : custom) {
    model::Domain d;
    d.usage = u;
    // Custom domains are numbered from 1, because 0 is the mask.
    c.custom.push_back(std::move(d));
  }
  return c;
}

TEST(LayerSampling, DisplayDomainsTakeTheFirstOfEachUsageOrTheOverride) {
  // The indices follow this order: Bump 1, Albedo 2, Color 3, Metalness 4, Roughness 5. Albedo
  // comes before Color and so wins the colour slot.
  model::DomainContainer c = domains_of({DomainUsage::Bump, DomainUsage::Albedo, DomainUsage::Color,
                                         DomainUsage::Metalness, DomainUsage::Roughness});
  DisplayDomains d = resolve_display_domains(c);
  EXPECT_EQ(d.color, 2u);  // Albedo counts as colour
  EXPECT_EQ(d.metalness, 4u);
  EXPECT_EQ(d.roughness, 5u);
  EXPECT_EQ(d.bump, 1u);

  c.display_color_override = 4;
  d = resolve_display_domains(c);
  EXPECT_EQ(d.color, 4u);
  // The override shows one domain by itself, so metalness and roughness drop out while bump stays.
  EXPECT_EQ(d.metalness, std::nullopt);
  EXPECT_EQ(d.roughness, std::nullopt);
  EXPECT_EQ(d.bump, 1u);

  c.display_color_override = 0;  // the mask domain is a valid override
  EXPECT_EQ(resolve_display_domains(c).color, 0u);
  c.display_color_override = 6;  // past the domains: ignored
  // The mask and five custom domains take up indices 0 to 5. Metalness being found again shows
  // that the override of 6 had no effect.
  EXPECT_EQ(resolve_display_domains(c).metalness, 4u);
  EXPECT_EQ(resolve_display_domains(domains_of({})).color, std::nullopt);
}

TEST(DisplayUvPacking, RoundTripKeepsTheIndexAndClearsTheLowMantissaBits) {
  const DisplayUvPair p = pack_display_uv(5, 0.5f, 0.5f);
  // The index takes the place of the low six bits of u, which leaves room for 0 to 63.
  EXPECT_EQ(p[0], (std::bit_cast<std::uint32_t>(0.5f) & ~63u) | 5u);
  // Shifting v right by 3 drops its low three bits and frees the top three for bits of u. In 0.5f
  // these bits are zero, so this pair comes back exactly.
  EXPECT_EQ(p[1], std::bit_cast<std::uint32_t>(0.5f) >> 3);
  const DecodedDisplayUv d = decode_display_uv(p);
  EXPECT_EQ(d.index, 5u);
  EXPECT_EQ(d.u, 0.5f);
  EXPECT_EQ(d.v, 0.5f);

  // Bits 3 to 5 of u travel in the top of the second word; bits 0 to 2 are dropped.
  const std::uint32_t ub = 0x3F12345F, vb = 0x3E9ABCDF;
  const DecodedDisplayUv e =
      decode_display_uv(pack_display_uv(70, std::bit_cast<float>(ub), std::bit_cast<float>(vb)));
  // Indices above 63 wrap round: 70 comes back as 6, so callers need to stay below 64.
  EXPECT_EQ(e.index, 70u & 63u);
  // Only the low three bits are lost: the last byte 0x5F comes back as 0x58.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(e.u), ub & ~7u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(e.v), vb & ~7u);
}

// Colour (1.5, 0.5, 0, 1), metalness 0.5, roughness 1.5, bump 0.5.
struct MaterialScene {
  model::CanvasLayer layer = constant_layer(
      {DomainStorage::disabled(), DomainStorage::constant({1.5f, 0.5f, 0, 1}),
       DomainStorage::constant({0.5f, 0, 0, 1}), DomainStorage::constant({1.5f, 0, 0, 1}),
       DomainStorage::constant({0.5f, 0, 0, 1})});
  // Usages are listed in the order of the layer's storages, so colour is domain 1, metalness 2,
  // roughness 3 and bump 4.
  DisplayDomains domains = resolve_display_domains(
      domains_of({DomainUsage::Color, DomainUsage::Metalness, DomainUsage::Roughness, DomainUsage::Bump}));
  // Members are initialised in the order they are declared, so layer has to stay above this one,
  // which reads it.
  std::vector<LayerSampleStack> stacks{stack_of({&layer})};
};

TEST(DisplayPasses, PixelPassTruncatesAndTilePassRounds) {
  MaterialScene scene;
  // Pixels: set 0; no surface; set 5, which has no stack (a stale or foreign index).
  std::vector<DisplayUvPair> readback = {pack_display_uv(0, 0.3f, 0.3f),
                                         pack_display_uv(kNoSurfaceIndex, 0.3f, 0.3f),
                                         pack_display_uv(5, 0.3f, 0.3f)};
  // Every field starts with a value the pass would not produce here, so a field left unwritten
  // shows up.
  DisplayPixel marked;
  marked.color = {1, 2, 3, 4};
  marked.metalness = marked.roughness = marked.bump = 9;
  marked.spare = 0xAB;
  std::vector<DisplayPixel> out(3, marked);
  DisplayPixelsPass pass;
  pass.first_column = 0;
  pass.end_column = 3;
  pass.stride = 3;
  pass.readback = readback;
  pass.out = out;
  pass.stacks = scene.stacks;
  pass.domains = scene.domains;
  resolve_display_pixels(pass, 0, 1);
  // 1.5 is clamped to 1 and gives 65535, while 0.5 * 65535 = 32767.5 loses its fraction.
  EXPECT_EQ(out[0].color, (std::array<std::uint16_t, 4>{65535, 32767, 0, 65535}));
  // 0.5 * 255 = 127.5 is cut to 127, where the tile pass below gives 128.
  EXPECT_EQ(out[0].metalness, 127);
  EXPECT_EQ(out[0].roughness, 255);
  EXPECT_EQ(out[0].bump, 127);
  // The pass must leave the spare byte alone, also for pixels without a surface.
  for (const DisplayPixel& p : out) EXPECT_EQ(p.spare, 0xAB);
  // Both pixels are cleared rather than skipped, since the old contents would otherwise stay
  // visible. An index past the stacks is treated like no surface at all.
  for (std::size_t k : {1u, 2u}) {
    EXPECT_EQ(out[k].color, (std::array<std::uint16_t, 4>{0, 0, 0, 0})) << k;
    EXPECT_EQ(out[k].metalness + out[k].roughness + out[k].bump, 0) << k;
  }

  std::vector<std::uint32_t> rgba(1);
  std::vector<std::array<std::uint8_t, 4>> material(1);
  DisplayTilePass tile;
  tile.tile_width = 1;
  tile.width = tile.height = 4;
  tile.stack = &scene.stacks[0];
  tile.domains = scene.domains;
  tile.rgba = rgba;
  tile.material = material;
  resolve_display_tile(tile, 1);
  // Red sits in the lowest byte and alpha in the highest. Green is 127.5 rounded up to 128, and
  // red is clamped to 255.
  EXPECT_EQ(rgba[0], 255u | 128u << 8 | 0u << 16 | 255u << 24);
  EXPECT_EQ(material[0], (std::array<std::uint8_t, 4>{255, 255, 128, 255}));
}

TEST(DisplayPasses, NoColourDomainGivesOpaqueBlackPixelsAndTransparentTiles) {
  MaterialScene scene;
  scene.domains.color.reset();
  std::vector<DisplayUvPair> readback = {pack_display_uv(0, 0.3f, 0.3f)};
  std::vector<DisplayPixel> out(1);
  DisplayPixelsPass pass;
  pass.end_column = 1;
  pass.stride = 1;
  pass.readback = readback;
  pass.out = out;
  pass.stacks = scene.stacks;
  pass.domains = scene.domains;
  resolve_display_pixels(pass, 0, 1);
  // The surface is there even without a colour domain, so alpha is full, unlike the all-zero
  // pixels that have no surface.
  EXPECT_EQ(out[0].color, (std::array<std::uint16_t, 4>{0, 0, 0, 65535}));

  // Starts with all bits set, so the zero checked below must have been written by the pass.
  std::vector<std::uint32_t> rgba(1, 0xFFFFFFFF);
  DisplayTilePass tile;
  tile.tile_width = 1;
  tile.width = tile.height = 4;
  tile.stack = &scene.stacks[0];
  tile.domains = scene.domains;
  tile.rgba = rgba;
  resolve_display_tile(tile, 1);
  EXPECT_EQ(rgba[0], 0u);
}

TEST(DisplayPasses, TileTexelsSampleTheirOwnCentres) {
  // A 4 x 4 layer whose texel (x, y) is (10x, 10y, 0, 255); the tile covers texels (1..3, 2..3).
  auto canvas = model::allocate_canvas(CanvasFormat::ByteColor, 4, 4);
  auto& texels = std::get<model::CanvasStorage::Rgba8>(canvas->value).pages[0];
  for (std::uint8_t y = 0; y < 4; ++y)
    for (std::uint8_t x = 0; x < 4; ++x) texels[x + 4 * y] = {std::uint8_t(10 * x), std::uint8_t(10 * y), 0, 255};
  model::CanvasLayer layer;
  layer.resolution = {4, 4};
  layer.domain_storages = {DomainStorage::disabled(), DomainStorage::canvas(std::move(*canvas))};
  const LayerSampleStack stack = stack_of({&layer});
  // Three columns by two rows, stored without gaps.
  std::vector<std::uint32_t> rgba(6);
  DisplayTilePass tile;
  tile.tile_width = 3;
  tile.first_column = 1;
  tile.first_row = 2;
  // The size of the whole image, not of the tile: positions are divided by 4, so the tile's first
  // column samples u = 1.5 / 4.
  tile.width = tile.height = 4;
  tile.stack = &stack;
  tile.domains.color = 1;
  tile.rgba = rgba;
  resolve_display_tile(tile, 2);
  for (std::uint32_t i = 0; i < 2; ++i)
    for (std::uint32_t j = 0; j < 3; ++j)
      EXPECT_EQ(rgba[j + 3 * i], (10 * (j + 1)) | (10 * (i + 2)) << 8 | 255u << 24) << i << "," << j;
}

}  // namespace
}  // namespace orvel
