// The picture textures of the frame preparation against a recording stand-in: what each cache
// uploads, when it uploads again, and that empty pictures get no texture.

#include "core/state/viewport/texture_caches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/state/tool/brush_preview.h"
#include "core/state/tool/tool_state.h"
#include "core/state/viewport/viewport_sync.h"

namespace orvel {
namespace {

// Keeps the thumbnail bytes and quad vertices it was made from, so a test can read them back
// through cache_of() after a sync.
struct FakeReferenceCache : model::ReferenceImageGpuCache {
  std::vector<std::uint8_t> thumbnail;
  ReferenceVertices vertices{};
};

// Each upload adds a line of its kind and size to calls, which is how the tests tell a new
// texture, a rewrite and no upload apart. The overrides that return null or do nothing are there
// just to satisfy the interface.
class PictureGpu final : public ViewportGpu {
 public:
  std::vector<std::string> calls;
  // Bytes of the latest upload made through made() or write_coverage_texture(). Creating a
  // reference cache leaves them alone.
  std::vector<std::uint8_t> last_bytes;

  bool has_renderer() const override { return true; }
  void create_renderer() override {}
  void drop_renderer() override {}
  void refresh_surface(const model::MeshSurface&, model::SurfaceRuntime&, std::span<const model::TextureSet>) override {}
  std::unique_ptr<EnvironmentGpu> create_environment(const EnvironmentMap&) override { return nullptr; }
  void record_ibl_passes(const EnvironmentMap&) override {}
  std::unique_ptr<TextureSetTextures> create_texture_set_textures(TextureSetTexturesKind, std::uint32_t, std::uint32_t,
                                                                  bool) override {
    return nullptr;
  }
  void write_texture_set(TextureSetTextures&, bool, const TexelRect&, std::span<const std::byte>) override {}
  std::unique_ptr<ViewportGbufferGpu> create_gbuffer(std::uint32_t, std::uint32_t) override { return nullptr; }
  void write_gbuffer(ViewportGbufferGpu&, bool, const TexelRect&, std::span<const std::byte>) override {}

  std::unique_ptr<model::ReferenceImageGpuCache> create_reference_cache(std::span<const std::uint8_t> rgba,
                                                                         std::uint32_t w, std::uint32_t h,
                                                                         std::span<const std::uint8_t> thumbnail,
                                                                         const std::array<float, 16>& vertices) override {
    // Four bytes per pixel: a 4 x 2 picture must arrive as 32 bytes. A picture with too few pixels
    // for its resolution would fail here.
    EXPECT_EQ(rgba.size(), std::size_t{4} * w * h);
    calls.push_back("reference " + size(w, h));
    auto cache = std::make_unique<FakeReferenceCache>();
    cache->thumbnail.assign(thumbnail.begin(), thumbnail.end());
    cache->vertices = vertices;
    return cache;
  }
  SharedTexture create_rgba_texture(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) override {
    calls.push_back("thumbnail " + size(w, h));
    return made(rgba, w, h);
  }
  SharedTexture create_asset_texture(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) override {
    calls.push_back("asset " + size(w, h));
    return made(rgba, w, h);
  }
  SharedTexture create_coverage_texture(std::span<const std::uint8_t> coverage, std::uint32_t w,
                                        std::uint32_t h) override {
    calls.push_back("preview " + size(w, h));
    return made(coverage, w, h);
  }
  void write_coverage_texture(const TextureResource& t, std::span<const std::uint8_t> coverage) override {
    // The call carries no size, so it comes from the texture being written. The separate "preview
    // write" text keeps a rewrite distinct from a creation.
    calls.push_back("preview write " + size(t.width, t.height));
    last_bytes.assign(coverage.begin(), coverage.end());
  }

  // Hands over the log and leaves it empty, so the next expectation sees just the uploads made
  // after this call.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

 private:
  static std::string size(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }
  SharedTexture made(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h) {
    // The thumbnail, asset and coverage textures all pass through here, so an upload with a zero
    // side fails whichever test caused it.
    EXPECT_NE(w, 0u);
    EXPECT_NE(h, 0u);
    last_bytes.assign(bytes.begin(), bytes.end());
    // Each creation gives a new object, so comparing pointers shows whether a texture was kept or
    // remade.
    auto t = std::make_shared<TextureResource>();
    t->width = w;
    t->height = h;
    return t;
  }
};

using Strings = std::vector<std::string>;

// A reference whose pixel i holds i in its red, green and blue bytes (low byte first).
model::ImageReference numbered_reference(std::uint32_t w, std::uint32_t h) {
  model::ImageReference r;
  r.resolution = {w, h};
  // The product is taken in size_t. A zero side gives an empty pixel list, which the empty-image
  // case relies on.
  r.pixels.resize(std::size_t{w} * h);
  // Pixel 300, for example, becomes {44, 1, 0, 255}, since 300 = 1 * 256 + 44. A sampled colour
  // therefore names the pixel it came from.
  for (std::size_t i = 0; i < r.pixels.size(); ++i)
    r.pixels[i] = {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16), 255};
  return r;
}

// Null when the reference holds no cache, because dynamic_cast passes a null pointer through.
const FakeReferenceCache* cache_of(const model::ImageReference& r) {
  return dynamic_cast<const FakeReferenceCache*>(r.gpu_cache.cell().borrow()->get());
}

TEST(TextureCaches, ReferenceThumbnailSamplesTruncatedSourcePixels) {
  struct Case {
    std::uint32_t column, row, w, h;
    std::size_t count, want;
  };
  // The column is scaled by w / 64 and cut off, and the row likewise by h / 64: 63 * 1000 / 64
  // gives 984 and 63 * 500 / 64 gives 492, so the index is 984 + 1000 * 492 = 492984. For a width
  // of 3, column 63 gives 2.
  for (const Case& c : {Case{63, 63, 1000, 500, 500000, 984 + 1000 * 492}, Case{0, 0, 1000, 500, 500000, 0},
                        Case{63, 0, 3, 2, 6, 2}, Case{10, 40, 1, 1, 1, 0},
                        Case{63, 63, 1000, 500, 1000, 999}})  // short list: limited to its last pixel
    EXPECT_EQ(reference_thumbnail_source(c.column, c.row, c.w, c.h, c.count), c.want)
        << c.column << "," << c.row << " of " << c.w << "x" << c.h;

  model::ReferencesContainer refs;
  refs.images.push_back(numbered_reference(1000, 500));
  PictureGpu gpu;
  sync_reference_textures(refs, gpu);
  EXPECT_EQ(gpu.take(), Strings{"reference 1000x500"});
  const FakeReferenceCache* cache = cache_of(refs.images[0]);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->thumbnail.size(), 64u * 64u * 4u);
  // Byte offset of the last texel of the 64 x 64 thumbnail: texel 4095, four bytes each, so 16380.
  const std::size_t at = (63 * 64 + 63) * 4;
  const std::size_t source = 984 + 1000 * 492;
  // Source pixel 492984 splits into 184, 133 and 7, low byte first. All three must match, since
  // the low byte alone repeats every 256 pixels.
  EXPECT_EQ(cache->thumbnail[at], std::uint8_t(source));
  EXPECT_EQ(cache->thumbnail[at + 1], std::uint8_t(source >> 8));
  EXPECT_EQ(cache->thumbnail[at + 2], std::uint8_t(source >> 16));
}

TEST(TextureCaches, ReferenceQuadFollowsPositionAndScale) {
  model::ImageReference r;
  r.resolution = {200, 100};
  r.position = {10, 20};
  r.scale = 0.5f;
  // Four corners of x, y, u, v. The far corner is 10 + 200 * 0.5 = 110 across and 20 + 100 * 0.5 =
  // 70 down.
  const ReferenceVertices want = {10, 20, 0, 0, 110, 20, 1, 0, 10, 70, 0, 1, 110, 70, 1, 1};
  EXPECT_EQ(reference_image_vertices(r), want);
}

TEST(TextureCaches, ReferenceCacheIsMadeOnceUntilDroppedAndNeverForAnEmptyImage) {
  model::ReferencesContainer refs;
  refs.images.push_back(numbered_reference(4, 2));
  refs.images.push_back(numbered_reference(0, 3));  // no pixels at all
  model::ImageReference short_list = numbered_reference(4, 4);
  // 4 x 4 needs 16 pixels, so this image must be passed over although its list is not empty.
  short_list.pixels.resize(5);  // fewer pixels than the resolution says
  refs.images.push_back(std::move(short_list));
  PictureGpu gpu;
  sync_reference_textures(refs, gpu);
  EXPECT_EQ(gpu.take(), Strings{"reference 4x2"});
  EXPECT_TRUE(refs.images[1].gpu_cache.empty());
  EXPECT_TRUE(refs.images[2].gpu_cache.empty());
  sync_reference_textures(refs, gpu);
  EXPECT_TRUE(gpu.take().empty()) << "a present cache is kept";

  AssetThumbnails thumbnails;
  AssetCache assets;
  // The release drops the cache but not the pixels, so the next sync can build it again. No tool
  // presets are passed here.
  release_texture_caches(refs, thumbnails, assets, {});
  EXPECT_TRUE(refs.images[0].gpu_cache.empty());
  sync_reference_textures(refs, gpu);
  EXPECT_EQ(gpu.take(), Strings{"reference 4x2"});
}

TEST(TextureCaches, AssetChannelsClampScaleAndTruncate) {
  struct Case {
    float value;
    std::uint8_t want;
  };
  // Values are clamped to 0..1, multiplied by 255 and cut off: 0.5 gives 127.5 and so 127, 0.999
  // gives 254.7 and so 254. Rounding would give 128 and 255. NaN has to be caught before the
  // conversion, as casting it to an integer is undefined.
  for (const Case& c : {Case{1.5f, 255}, Case{-0.2f, 0}, Case{0.5f, 127}, Case{1.0f, 255}, Case{0.0f, 0},
                        Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{0.999f, 254}})
    EXPECT_EQ(asset_channel_byte(c.value), c.want) << c.value;
}

TEST(TextureCaches, AssetImagesGetOneTextureEachAndEmptyOnesNone) {
  auto hdr = std::make_shared<AssetImage>();
  hdr->texels = AssetImage::HdrTexels{{1.5f, -0.2f, 0.5f, 1.0f}, {0.0f, 0.25f, 2.0f, 1.0f}};
  hdr->width = 1;
  hdr->height = 2;
  auto empty = std::make_shared<AssetImage>();
  empty->texels = AssetImage::GrayTexels{};
  AssetCache cache;
  // The last value is the id that texture_of() is asked for below.
  cache.entries().borrow_mut()->push_back({nullptr, empty, 1});
  cache.entries().borrow_mut()->push_back({nullptr, hdr, 2});
  auto wide = std::make_shared<AssetImage>();
  wide->texels = AssetImage::GrayTexels(5, 9);
  wide->width = 5;
  wide->height = 1;
  cache.entries().borrow_mut()->push_back({nullptr, wide, 3});
  PictureGpu gpu;
  // The limit is 4 texels a side, so the 5 x 1 image is refused and the 1 x 2 one passes.
  sync_asset_cache_textures(cache, gpu, 4);
  EXPECT_EQ(gpu.take(), Strings{"asset 1x2"});  // the image wider than the device allows is not converted
  // Two RGBA texels, top one first: 1.5 and 2.0 are clamped to 255, -0.2 to 0, and 0.25 * 255 =
  // 63.75 becomes 63.
  EXPECT_EQ(gpu.last_bytes, (std::vector<std::uint8_t>{255, 0, 127, 255, 0, 63, 255, 255}));
  EXPECT_EQ(cache.texture_of(1), nullptr);
  ASSERT_NE(cache.texture_of(2), nullptr);
  EXPECT_EQ(cache.texture_of(3), nullptr);
  sync_asset_cache_textures(cache, gpu, 4);
  EXPECT_TRUE(gpu.take().empty());
  // Without a limit the image refused before is uploaded, so a refusal must not be remembered as
  // final. The image that already has its texture is not uploaded again.
  sync_asset_cache_textures(cache, gpu, std::nullopt);  // no limit known yet
  EXPECT_EQ(gpu.take(), Strings{"asset 5x1"});
}

TEST(TextureCaches, ThumbnailPixelsBecomeTexturesAndAKeyKeepsItsFirst) {
  AssetThumbnails thumbnails;
  // Stays bound to the waiting store inside thumbnails, so what the sync takes out shows up here.
  WaitingThumbnails& waiting = *thumbnails.waiting_pixels();
  const ThumbnailPixels pixels(64 * 64 * 4, 7);
  waiting.pixels[5] = pixels;
  PictureGpu gpu;
  sync_asset_thumbnail_textures(thumbnails, gpu);
  EXPECT_EQ(gpu.take(), Strings{"thumbnail 64x64"});
  // Pixels are taken out of the waiting list once their texture exists.
  EXPECT_TRUE(waiting.pixels.empty());
  const SharedTexture first = thumbnails.textures().borrow()->at(5);

  waiting.pixels[5] = pixels;
  sync_asset_thumbnail_textures(thumbnails, gpu);
  EXPECT_TRUE(gpu.take().empty());
  EXPECT_EQ(waiting.pixels.size(), 1u) << "pixels for a key with a texture wait untouched";
  EXPECT_EQ(thumbnails.textures().borrow()->at(5), first);
}

// Two presets go through each sync, but render() fills the paint brush's preview alone. The smooth
// brush preset must add no upload of its own, or the expected call lists would not match.
class BrushPreviewTextures : public ::testing::Test {
 protected:
  std::vector<SharedToolPreset> presets{make_shared_tool_preset(make_tool_state(ToolVariant::PaintBrush), {}),
                                        make_shared_tool_preset(make_tool_state(ToolVariant::SmoothBrush), {})};
  PictureGpu gpu;

  RwLock<BrushPreview>& preview() {
    // The preset's write lock lasts just until this statement ends. The returned preview has a
    // lock of its own, which the callers take.
    return *(*presets[0]->write())->tool.get<ToolVariant::PaintBrush>().preview;
  }
  void render(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    // One write guard covers the pixels, the size and the flag, so they change together, and it is
    // released on return, before a sync needs the preview.
    auto guard = preview().write();
    BrushPreview& p = **guard;
    // Coverage is one byte per pixel, unlike the RGBA pictures above.
    p.pixels.assign(std::size_t{w} * h, value);
    p.width = w;
    p.height = h;
    p.changed = true;
  }
  SharedTexture texture() { return *(*preview().read())->texture.borrow(); }
  void sync() { sync_brush_preview_textures(presets, gpu); }
};

TEST_F(BrushPreviewTextures, RewrittenOnlyWhenChangedAndRemadeWhenResized) {
  sync();
  EXPECT_TRUE(gpu.take().empty()) << "nothing rendered yet";
  render(256, 64, 9);
  sync();
  EXPECT_EQ(gpu.take(), Strings{"preview 256x64"});
  // Holding this pointer keeps the first texture alive, so a remade one cannot land on the same
  // address and pass for it.
  const SharedTexture first = texture();
  sync();
  EXPECT_TRUE(gpu.take().empty()) << "the changed flag is clear";
  // Same size, new bytes: the texture is written in place and stays the same object.
  render(256, 64, 3);
  sync();
  EXPECT_EQ(gpu.take(), Strings{"preview write 256x64"});
  EXPECT_EQ(gpu.last_bytes.front(), 3);
  EXPECT_EQ(texture(), first);
  // A different size cannot be written into the old texture, so a new one takes its place.
  render(128, 32, 1);
  sync();
  EXPECT_EQ(gpu.take(), Strings{"preview 128x32"});
  EXPECT_NE(texture(), first);
}

TEST_F(BrushPreviewTextures, AnEmptiedPreviewIsSkippedAndKeepsItsLastImage) {
  render(256, 64, 9);
  sync();
  gpu.take();
  const SharedTexture shown = texture();
  render(256, 64, 4);  // changed, then emptied by a settings change before the next frame
  const std::size_t capacity = (*preview().read())->pixels.capacity();
  clear_brush_preview(preview());
  {
    // The inner block ends this read guard before sync() needs the preview's lock.
    auto guard = preview().read();
    const BrushPreview& p = **guard;
    EXPECT_TRUE(p.pixels.empty());
    EXPECT_EQ(p.pixels.capacity(), capacity) << "the storage is kept for the next image";
    EXPECT_EQ(p.width, 0u);
    EXPECT_EQ(p.height, 0u);
    EXPECT_TRUE(p.changed);
  }
  sync();
  EXPECT_TRUE(gpu.take().empty());
  // The panel goes on showing the last uploaded image while the preview has no pixels.
  EXPECT_EQ(texture(), shown);
  EXPECT_TRUE((*preview().read())->changed) << "the flag waits for the next image";
}

TEST_F(BrushPreviewTextures, ReleaseDropsTheTextureAndUploadsAgain) {
  render(256, 64, 9);
  sync();
  gpu.take();
  model::ReferencesContainer refs;
  AssetThumbnails thumbnails;
  AssetCache assets;
  // The earlier sync has already cleared the changed flag and nothing is rendered afterwards, so
  // the upload below is caused by the release alone.
  release_texture_caches(refs, thumbnails, assets, presets);
  EXPECT_EQ(texture(), nullptr);
  sync();
  EXPECT_EQ(gpu.take(), Strings{"preview 256x64"});
}

}  // namespace
}  // namespace orvel
