/*
 * Follows an image from a file on disk to the data a tool paints with. decode_asset_image converts
 * a file by the asset's kind, AssetCache keeps the results by key, and resolve_tool_slots finds
 * the images of a tool's slots through the asset directories and that cache. The cache loads at
 * once with get_or_load, or on workers with request, whose results are kept only when collected.
 * While its entries are borrowed it cannot store anything, so a test has to end its borrow before
 * it expects an image to be kept.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "asset_test_support.h"
#include "core/state/asset/asset_cache.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/asset/tool_slot_inputs.h"
#include "core/state/editor_state.h"
#include "core/state/tool/tool_state.h"
#include "dedadida/image_write.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::AssetFolder;

// Writes a one-pixel EXR, whose float channels can hold values outside 0 to 1. A failed write is
// recorded as a test failure, but the file handle is returned all the same.
PersistentFile exr(const AssetFolder& f, const std::string& name, Vec4 texel) {
  const auto path = f.root() / name;
  EXPECT_TRUE(write_image_file(LoadedImage("", {texel}, 1, 1), PersistentFile::file_system(path), ImageFormat::Exr,
                               true));
  return PersistentFile::file_system(path);
}

// Collects until no conversion runs (bounded, so that a stuck worker fails the test).
void wait_for_conversions(AssetCache& cache) {
  // 4000 rounds of 5 ms allow roughly 20 seconds. Collecting belongs inside the loop, because
  // converting() stays true until a finished result has been taken in.
  for (int i = 0; i < 4000 && cache.converting(); ++i) {
    cache.collect_finished();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(cache.converting());
}

TEST(AssetImage, ConvertsByTheAssetsKind) {
  AssetFolder f;
  // With alpha 128 the channels become 200 * 128 / 255 = 100.4, 50.2 and 25.1, stored as 100, 50
  // and 25.
  const auto colour = PersistentFile::file_system(f.png("c.png", 1, 1, {200, 100, 50, 128}));
  // The weights 0.299, 0.587 and 0.114 give 2.99 + 11.74 + 3.42 = 18.15. A plain average would be
  // 20, so the unequal channels reveal how the grey is formed.
  const auto grey = PersistentFile::file_system(f.png("g.png", 1, 1, {10, 20, 30, 255}));
  const auto red = exr(f, "red.exr", {2.5f, 0.5f, 0.0f, 0.25f});
  const auto negative = exr(f, "neg.exr", {-1.0f, 0.0f, 0.0f, 1.0f});

  struct Case {
    PersistentFile file;
    AssetKind kind;
    // Bytes are limited to 0 to 255, so the HDR cases with 2.5 and -1 expect 255 and 0, while rgba
    // below keeps the values unlimited.
    std::uint8_t byte;
    std::array<float, 4> rgba;
  };
  const Case cases[] = {
      {colour, AssetKind::ColorImage, 100, {100 / 255.0f, 50 / 255.0f, 25 / 255.0f, 128 / 255.0f}},  // premultiplied
      {grey, AssetKind::GrayscaleImage, 18, {18 / 255.0f, 18 / 255.0f, 18 / 255.0f, 1.0f}},  // 18.15 truncated
      {red, AssetKind::HdrImage, 255, {2.5f, 0.5f, 0.0f, 1.0f}},  // alpha always 1
      {negative, AssetKind::HdrImage, 0, {-1.0f, 0.0f, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.path().filename().native());
    const SharedAssetImage image = decode_asset_image(AssetEntry{"x", 1, c.kind}, c.file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1u);
    EXPECT_EQ(image->aspect, 1.0f);
    EXPECT_EQ(image->texel_byte(0, 0), c.byte);
    const auto rgba = image->texel_rgba(0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rgba[i], c.rgba[i], 1e-6f) << i;
  }
  const auto colour_image = decode_asset_image(AssetEntry{"x", 1, AssetKind::ColorImage}, colour);
  // Looks at the stored bytes themselves: the colours are premultiplied, and alpha stays at 128.
  EXPECT_EQ(std::get<AssetImage::ColorTexels>(colour_image->texels)[0], (std::array<std::uint8_t, 4>{100, 50, 25, 128}));

  // The file is a valid PNG, yet a kind that is not an image gives null. A missing file with an
  // image kind does so too.
  EXPECT_FALSE(decode_asset_image(AssetEntry{"t", 1, AssetKind::Toml}, colour));
  EXPECT_FALSE(decode_asset_image(AssetEntry{"m", 1, AssetKind::ColorImage},
                                PersistentFile::file_system(f.root() / "missing.png")));
}

TEST(AssetCache, KeepsThirtyTwoImagesFirstInFirstOut) {
  AssetFolder f;
  const auto file = PersistentFile::file_system(f.png("a.png", 2, 1, {1, 2, 3, 255}));
  AssetCache cache;
  // Entries are told apart by key, so one small file under many keys is enough to fill the cache.
  auto asset = [](std::uint64_t key) { return AssetEntry{"a.png", key, AssetKind::ColorImage}; };

  const SharedAssetImage first = cache.get_or_load(asset(0), file);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->aspect, 2.0f);
  // Keys 1 to 31 join key 0, which makes exactly 32 entries, with nothing pushed out yet.
  for (std::uint64_t k = 1; k < 32; ++k) cache.get_or_load(asset(k), file);
  EXPECT_EQ(cache.get_or_load(asset(0), file), first);  // a hit does not move it

  // The 33rd key pushes out key 0, the oldest by insertion, although it was asked for a moment
  // ago. Eviction by last use would have dropped key 1 instead.
  cache.get_or_load(asset(32), file);
  {
    auto entries = cache.entries().borrow();
    // front() and back() need a filled list, so a wrong size ends the test here. The borrow ends
    // with this block, which lets the next load be stored.
    ASSERT_EQ(entries->size(), 32u);
    EXPECT_EQ(entries->front().key, 1u);
    EXPECT_EQ(entries->back().key, 32u);
  }
  // The test still holds the first image, so a newly loaded one cannot happen to have the same
  // address.
  EXPECT_NE(cache.get_or_load(asset(0), file), first);  // loaded again

  // Loading while the cache is read elsewhere hands the image out uncached.
  auto reading = cache.entries().borrow();
  EXPECT_TRUE(cache.get_or_load(asset(99), file));
  EXPECT_FALSE(cache.texture_of(99));
  for (const auto& e : *reading) EXPECT_NE(e.key, 99u);
}

TEST(AssetCache, AFileThatFailedIsReadAgainOnlyOnceItChanges) {
  AssetFolder f;
  const fs::path path = f.png("b.png", 2, 2, {1, 2, 3, 255});
  const auto file = PersistentFile::file_system(path);
  const AssetEntry asset{"b.png", 7, AssetKind::ColorImage};
  // Kept in memory so that the good contents can be put back later. The broken bytes have the same
  // length, so the file size never gives the exchange away.
  const FileBytes good = file.read();
  const std::vector<std::uint8_t> broken(good.size(), 0x5a);
  const auto when = fs::last_write_time(path);
  // The time has to be set after the write, because writing changes it. ASSERT_TRUE leaves only
  // this lambda, not the test.
  auto put = [&](std::span<const std::uint8_t> bytes, fs::file_time_type time) {
    ASSERT_TRUE(file.write(bytes));
    fs::last_write_time(path, time);
  };

  AssetCache cache;
  put(broken, when);
  EXPECT_FALSE(cache.get_or_load(asset, file));
  // The good bytes at the failed file's size and time are not read: the failure is remembered.
  put(std::span(good.data(), good.size()), when);
  EXPECT_FALSE(cache.get_or_load(asset, file));
  // A newer write time is a change.
  put(std::span(good.data(), good.size()), when + std::chrono::seconds(1));
  // Key, path and size are as before; the one second added to the write time is what makes the
  // cache read the file again.
  EXPECT_TRUE(cache.get_or_load(asset, file));
}

TEST(AssetCache, ConversionsOnWorkersAreStartedOnceAndTheirFailuresRemembered) {
  AssetFolder f;
  const auto good = PersistentFile::file_system(f.png("g.png", 3, 1, {1, 2, 3, 255}));
  const fs::path broken_path = f.root() / "broken.png";
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // worker opens it.
  std::ofstream(broken_path) << "not an image";
  const auto broken = PersistentFile::file_system(broken_path);
  const AssetEntry a{"g.png", 1, AssetKind::ColorImage}, b{"broken.png", 2, AssetKind::ColorImage};

  AssetCache cache;
  // A request does not wait: it returns null until the image has been converted and collected.
  EXPECT_FALSE(cache.request(a, good));
  EXPECT_FALSE(cache.request(a, good));  // asked again while it runs: still one conversion
  EXPECT_FALSE(cache.request(b, broken));
  wait_for_conversions(cache);
  const SharedAssetImage image = cache.request(a, good);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);
  // Both ways of asking share one store, so an image converted on a worker is the same object for
  // get_or_load.
  EXPECT_EQ(cache.get_or_load(a, good), image);
  // The image asked for twice has one entry, and the failed file has none.
  EXPECT_EQ(cache.entries().borrow()->size(), 1u);
  // The failure is kept: asking again starts nothing.
  EXPECT_FALSE(cache.request(b, broken));
  EXPECT_FALSE(cache.converting());
  EXPECT_FALSE(cache.collect_finished());

  // A stroke that needs an image still being converted waits for that conversion.
  const AssetEntry c{"g.png", 3, AssetKind::GrayscaleImage};
  EXPECT_FALSE(cache.request(c, good));
  // Called right after the request, so the conversion may still be running. Nothing is left to
  // collect afterwards, and the next request returns this same image.
  const SharedAssetImage grey = cache.get_or_load(c, good);
  ASSERT_TRUE(grey);
  EXPECT_TRUE(std::holds_alternative<AssetImage::GrayTexels>(grey->texels));
  EXPECT_FALSE(cache.converting());
  EXPECT_EQ(cache.request(c, good), grey);

  // A conversion that finishes while the entries are borrowed waits to be kept, not dropped.
  const AssetEntry d{"g.png", 4, AssetKind::ColorImage};
  EXPECT_FALSE(cache.request(d, good));
  {
    auto borrowed = cache.entries().borrow();
    // Gives the worker time to finish while the entries are borrowed. The two checks below hold on
    // a slow machine as well, since a conversion still running also counts as converting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(cache.collect_finished());
    EXPECT_TRUE(cache.converting());
  }
  // With the borrow gone, the waiting result can be stored, and the request below finds it.
  wait_for_conversions(cache);
  EXPECT_TRUE(cache.request(d, good));
  EXPECT_FALSE(cache.converting());
}

// The number of slots decides which kinds a set has: two hold the influences, a third adds the
// paint colour and a fourth the brush alpha.
TEST(AssetSlots, SetsHoldOnlyTheirKinds) {
  const AssetEntry paint{"paint.png", 5, AssetKind::ColorImage};
  const AssetEntry stencil{"stencil.png", 6, AssetKind::GrayscaleImage};
  struct Case {
    std::size_t count;
    std::vector<AssetSlotKind> kinds;
  };
  using K = AssetSlotKind;
  const Case cases[] = {
      {2, {K::StencilInfluence, K::TriplanarInfluence}},
      {3, {K::StencilInfluence, K::TriplanarInfluence, K::PaintColor}},
      {4, {K::StencilInfluence, K::TriplanarInfluence, K::PaintColor, K::BrushAlpha}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    AssetSlots slots(c.count);
    EXPECT_EQ(std::vector<AssetSlotKind>(slots.slot_kinds().begin(), slots.slot_kinds().end()), c.kinds);
    const bool has_paint = c.count >= 3;
    // set_slot reports whether the set has a slot of that kind. On the two-slot set it returns
    // false and stores nothing, so the asset is not referenced either.
    EXPECT_EQ(slots.set_slot(K::PaintColor, paint), has_paint);  // the gradient's two slots stay empty
    EXPECT_EQ(slots.slot(K::PaintColor).has_value(), has_paint);
    EXPECT_EQ(slots.references_asset(paint), has_paint);
    EXPECT_FALSE(slots.slot(K::BrushAlpha).has_value());  // also on the three-slot set
    slots.set_slot(K::StencilInfluence, stencil);
    // Name and kind differ from the stencil that was set; key 6 alone makes the match.
    EXPECT_TRUE(slots.references_asset(AssetEntry{"renamed.png", 6, AssetKind::ColorImage}));  // by key
    slots.clear_slots();
    for (K kind : c.kinds) EXPECT_FALSE(slots.slot(kind).has_value());
  }
}

// Resolves a paint brush with two usable slots and one whose asset is in no directory, then checks
// the images, the dithering list and the view data taken from the panel.
TEST(ResolveToolSlots, LoadsTheSlotImagesAndGathersTheViewData) {
  AssetFolder f;
  f.png("alpha.png", 2, 2, {50, 50, 50, 255});
  f.png("colour.png", 4, 2, {200, 10, 10, 255});
  AssetManager assets;
  const AssetEntry alpha{"alpha.png", asset_path_hash(f.root() / "alpha.png"), AssetKind::GrayscaleImage};
  const AssetEntry colour{"colour.png", asset_path_hash(f.root() / "colour.png"), AssetKind::ColorImage};
  const AssetEntry unlisted{"gone.png", 3, AssetKind::GrayscaleImage};
  // Only alpha and colour are listed. A slot can refer to an asset that no directory holds, and it
  // then resolves to no image.
  assets.directories.push_back(
      AssetDirectory{AssetDirectory::Loaded{alpha, colour}, "assets", std::make_shared<const fs::path>(f.root())});

  ToolState brush = make_tool_state(ToolVariant::PaintBrush);
  // Refers to the slots inside brush, so setting them here changes the tool passed to
  // resolve_tool_slots.
  AssetSlots& slots = *asset_slots(brush);
  slots.set_slot(AssetSlotKind::BrushAlpha, alpha);
  slots.set_slot(AssetSlotKind::PaintColor, colour);
  slots.set_slot(AssetSlotKind::StencilInfluence, unlisted);

  model::DomainContainer domains;
  domains.mask.edit_enabled = true;
  domains.custom.resize(2);
  domains.custom[0].edit_enabled = true;
  domains.custom[0].stochastic_dithering = false;
  domains.custom[1].edit_enabled = true;  // constant storage: not dithered
  model::CanvasLayer layer;
  layer.blend_mode = model::BlendMode::Multiply;
  layer.domain_storages.resize(3);
  // The storages line up with the domains, the mask first and then the two custom ones. The first
  // two are canvases and the third is a constant colour.
  layer.domain_storages[0].value = model::CanvasStorage{};
  layer.domain_storages[1].value = model::CanvasStorage{};
  layer.domain_storages[2].value = model::Color{};

  // Two mirror targets: the plain view and one turned so that it looks along (-0.6, 0, -0.8).
  PanelViewState view;
  view.view_offset = {3.0f, 4.0f};
  view.render_size = {640, 480};
  view.tool_blit_targets.resize(2);
  Mat4& turned = view.tool_blit_targets[1].view;
  // Matrices are stored column by column, so row r of column c is m[c * 4 + r]. Row 2 becomes
  // (0.6, 0, 0.8), which has length 1.
  turned.m[0 * 4 + 2] = 0.6f;  // row 2, column 0
  turned.m[2 * 4 + 2] = 0.8f;
  view.tool_blit_targets[1].projection.m[0] = 2.0f;

  GlobalToolState global;
  global.flow.value = 0.25f;
  // As an overlay asks every frame: no images while workers convert them, then the cached ones.
  ToolSlotInputs in = resolve_tool_slots(global, assets, brush, domains, view, model::ViewportSceneContent::Uv2d, layer,
                                         SlotImageLoad::Background);
  EXPECT_FALSE(in.brush_alpha);
  EXPECT_FALSE(in.paint_color[0]);
  // The first call must return without images and leave the workers running, so that drawing an
  // overlay never waits for a file.
  EXPECT_TRUE(assets.image_cache.converting());
  wait_for_conversions(assets.image_cache);
  in = resolve_tool_slots(global, assets, brush, domains, view, model::ViewportSceneContent::Uv2d, layer,
                          SlotImageLoad::Background);
  ASSERT_TRUE(in.brush_alpha);
  EXPECT_EQ(in.brush_alpha->texel_byte(0, 0), 50);
  EXPECT_FALSE(in.stencil_influence);  // its folder is not listed
  EXPECT_FALSE(in.triplanar_influence);
  // One paint colour entry for each domain, the mask and the two custom ones, and they share a
  // single image.
  ASSERT_EQ(in.paint_color.size(), 3u);
  EXPECT_TRUE(in.paint_color[0]);
  EXPECT_EQ(in.paint_color[0], in.paint_color[2]);
  EXPECT_EQ(in.paint_color[0]->aspect, 2.0f);
  EXPECT_FALSE(in.overlay_texture);
  // Only the two canvas domains are listed: 1 for the mask, left at its default, and 0 for the
  // first custom domain, which switched dithering off.
  EXPECT_EQ(in.dithering, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(in.dithering_count, 2u);
  ASSERT_EQ(in.directions.size(), 2u);
  EXPECT_EQ(in.directions[0], (Vec3{-0.0f, -0.0f, -1.0f}));
  // The viewing direction is the third row of the view matrix, negated.
  EXPECT_EQ(in.directions[1], (Vec3{-0.6f, -0.0f, -0.8f}));
  // Projection times view: the 2 comes from the projection and the 0.6 from the view, so both went
  // into the product.
  EXPECT_EQ(in.matrices[1].at(0, 0), 2.0f);
  EXPECT_EQ(in.matrices[1].at(2, 0), 0.6f);
  EXPECT_EQ(in.global_tool_state[3], 0.25f);
  // Listed column by column, as the loops index it. The view offset (3, 4) returns negated and
  // scaled by 0.01, as (-0.03, -0.04).
  const std::array<std::array<float, 3>, 3> transform = {{{0.01f, -0.0f, 0.0f}, {0.0f, 0.01f, 0.0f}, {-0.03f, -0.04f, 1.0f}}};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(in.view_transform[c][r], transform[c][r], 1e-7f) << c << ", " << r;
  }
  EXPECT_EQ(in.blend_mode, model::BlendMode::Multiply);
  EXPECT_EQ(in.content, model::ViewportSceneContent::Uv2d);

  // The paint colour painted as the stencil shows that image's texture once it exists.
  auto texture = std::make_shared<const TextureResource>();
  for (auto& e : *assets.image_cache.entries().borrow_mut()) {
    if (e.key == colour.key) e.texture = texture;
  }
  // The stencil slot still has no image, so the overlay can only have come from the paint colour's
  // cache entry.
  brush.get<ToolVariant::PaintBrush>().kernel.paint_color_source.value = PaintColorSource::Stencil;
  in = resolve_tool_slots(global, assets, brush, domains, view, model::ViewportSceneContent::Uv2d, layer);
  EXPECT_EQ(in.overlay_texture, texture);

  // A tool without slots gets no images.
  in = resolve_tool_slots(global, assets, make_tool_state(ToolVariant::Sampler), domains, view,
                          model::ViewportSceneContent::Scene3d, layer);
  EXPECT_FALSE(in.brush_alpha);
  // The list still has an entry to index for a tool without slots; the image in it is null.
  EXPECT_FALSE(in.paint_color[0]);
}

}  // namespace
}  // namespace orvel
