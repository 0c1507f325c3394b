/*
 * Checks textures from creation to pixels: the chosen format, the shapes and draw events that
 * painting records, the refusal of bad sizes, and the rendered result. Painting only records a
 * placeholder shape and an event that holds a reference to the texture, so that test runs without
 * a GPU. The creation and rendering tests need a device, and the last one reads an 8 × 8 target
 * back to compare colours. An image shows the texture's own colours, while a mask uses its red
 * channel as coverage for the theme's text colour.
 */
#include "toolkit/texture_view.h"

#include <gtest/gtest.h>

#include "../../../gpu/tests/gpu_fixture.h"
#include "../text_fixtures.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/painter.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

// The scale goes to both the database and its glyph atlases so that the two agree.
struct Resources : ResourceDatabase {
  explicit Resources(float scale = 1.0f) {
    display_scale = scale;
    auto fonts = IconFonts::from_sources(builtin_icon_fonts());
    for (int i = 0; i < 3; ++i)
      glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, i == 1, i == 2 ? 2 : 1, scale)));
  }
};

TEST(TextureResource, FollowsTheSurfaceEncoding) {
  EXPECT_EQ(texture_resource_format(WGPUTextureFormat_RGBA8UnormSrgb), WGPUTextureFormat_RGBA8UnormSrgb);
  // Only the sRGB or linear encoding follows the surface. The channel order stays RGBA even for a
  // BGRA surface, so pixel data keeps one byte layout.
  EXPECT_EQ(texture_resource_format(WGPUTextureFormat_BGRA8UnormSrgb), WGPUTextureFormat_RGBA8UnormSrgb);
  EXPECT_EQ(texture_resource_format(WGPUTextureFormat_BGRA8Unorm), WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(texture_resource_format(WGPUTextureFormat_RGBA8Unorm), WGPUTextureFormat_RGBA8Unorm);
}

TEST(TextureImage, PaintsOnePlaceholderAndOneEventInDevicePixels) {
  // At scale 2 the node at (10, 20) with size 100 × 50 becomes (20, 40) and 200 × 100 in device
  // pixels.
  Resources db(2.0f);
  Theme theme(dark_theme_record());
  auto texture = std::make_shared<const TextureResource>();
  TextureImage image(texture);
  TextureMask mask(texture);
  Painter p(&db);
  p.theme = &theme;
  p.open_scope(1);
  p.node_frame = {10 * 256, 20 * 256, 100 * 256, 50 * 256};
  image.paint(p, 0);
  image.paint(p, 1);
  mask.paint(p, 0);
  ASSERT_EQ(p.frame.shapes.size(), 3u);
  const Shape& s = p.frame.shapes[0];
  EXPECT_EQ(s.geom[0], pack16(20, 40));
  EXPECT_EQ(s.geom[1], pack16(200, 100));
  // White leaves the image's colours untinted; the mask's shape below carries the text colour
  // instead.
  EXPECT_EQ(s.color_primary, 0xFFFFFFFFu);
  EXPECT_EQ(s.type(), 0u);
  ASSERT_EQ(p.frame.draw_events.size(), 3u);
  EXPECT_EQ(p.frame.draw_events[0].kind, 0u);
  EXPECT_EQ(p.frame.draw_events[1].shape_index, 1u);
  EXPECT_EQ(p.frame.draw_events[2].kind, 1u);
  EXPECT_EQ(p.frame.shapes[2].type(), 3u);
  EXPECT_EQ(p.frame.shapes[2].color_primary, theme.color(ColorRef::text(0), 0));
  // Each event holds its own reference; the frame's release drops them.
  EXPECT_EQ(texture.use_count(), 6);
  // Six owners are the local pointer, the image, the mask and three events. Clearing the events
  // leaves the first three.
  p.frame.draw_events.clear();
  EXPECT_EQ(texture.use_count(), 3);
}

TEST(TextureResource, RefusesSizesAndByteCountsThatDoNotFit) {
  ORVEL_REQUIRE_GPU(gpu);
  const std::vector<std::uint8_t> bytes(4 * 4 * 4, 0);
  const std::uint32_t limit = gpu.limits().maxTextureDimension2D;
  // The empty size is reported ahead of the byte count, which would not match either: 64 bytes
  // against 0.
  EXPECT_EQ(create_texture_resource(gpu, bytes, 0, 16).error(), "Texture size 0 x 16 is empty");
  // 4 × 3 pixels of 4 bytes make 48. Too much data is refused just like too little.
  EXPECT_EQ(create_texture_resource(gpu, bytes, 4, 3).error(), "Texture data has 64 bytes, expected 48");
  // Empty data would fail the byte count as well, so this also shows that the device limit is
  // checked first.
  EXPECT_EQ(create_texture_resource(gpu, {}, limit + 1, 1).error(),
            "Texture size " + std::to_string(limit + 1) + " x 1 exceeds the device limit of " + std::to_string(limit));
  EXPECT_TRUE(create_texture_resource(gpu, bytes, 4, 4).ok());
}

// Paints `widget` over a window-sized node and renders the frame through the frame encoder.
std::vector<std::uint8_t> render(GpuResources& gpu, Widget& widget, const Theme& theme, float scale) {
  Resources db(scale);
  Painter p(&db);
  p.theme = &theme;
  p.open_scope(1);
  // Dividing by the scale keeps the node at 8 device pixels: at scale 2 it is 4 px, or 1024 units,
  // wide.
  p.node_frame = {0, 0, static_cast<std::int32_t>(8 * 256 / scale), static_cast<std::int32_t>(8 * 256 / scale)};
  widget.paint(p, 0);
  ShapeAnimation shapes;
  shapes.update(std::move(p.frame), false, false);
  ShapeBuffer buffer;
  // The layer holds plain pointers to the two locals above, which must live until both render
  // calls are done.
  const FrameLayer layer{&shapes, {}, &buffer};
  FrameRenderer renderer;
  renderer.render_frame(gpu, db, std::span(&layer, 1), {0, 0, 0, 0});
  renderer.render_frame(gpu, db, std::span(&layer, 1), {0, 0, 0, 0});  // the first makes the pipelines
  auto pixels = gpu.read_frame();
  // ASSERT_TRUE only compiles in functions returning void, so a failed read is recorded and an
  // empty vector returned.
  EXPECT_TRUE(pixels);
  return pixels ? *pixels : std::vector<std::uint8_t>{};
}

TEST(TextureViews, ImageAndMaskReachTheOffscreenTarget) {
  ORVEL_REQUIRE_GPU(gpu);
  // Must match the 8 px node in render() and the row length of 8 in the `at` lambda below.
  gpu.resize(8, 8);
  // 4 × 4: red top-left quadrant, green top-right, blue bottom-left, red 128 bottom-right.
  std::vector<std::uint32_t> pixels(16);
  // Each word holds alpha in its top byte and red in its lowest, so 0xFF000080 is opaque with red
  // 128.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      pixels[y * 4 + x] = y < 2 ? (x < 2 ? 0xFF0000FFu : 0xFF00FF00u) : (x < 2 ? 0xFFFF0000u : 0xFF000080u);
  auto texture = create_texture_resource_from_pixels(gpu, pixels, 4, 4);
  ASSERT_TRUE(texture.ok()) << texture.error();
  const Theme theme(dark_theme_record());  // text colour (200, 200, 200, 255)

  TextureImage image(texture.value());
  const auto shown = render(gpu, image, theme, 2.0f);
  ASSERT_EQ(shown.size(), 8u * 8 * 4);
  auto at = [](const std::vector<std::uint8_t>& px, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 8 + x) * 4;
    return std::array<int, 4>{px[i], px[i + 1], px[i + 2], px[i + 3]};
  };
  // Each texel covers 2 × 2 target pixels and the quadrants meet at 4, so the sampled points keep
  // clear of the borders, where filtering could mix colours.
  EXPECT_EQ(at(shown, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(shown, 6, 1), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(shown, 1, 6), (std::array<int, 4>{0, 0, 255, 255}));

  TextureMask mask(texture.value());
  const auto masked = render(gpu, mask, theme, 1.0f);
  // Coverage comes from red alone: 200 × 128 / 255 ≈ 100 with alpha 128. The green quadrant has no
  // red and stays transparent, although its texels are opaque.
  EXPECT_EQ(at(masked, 6, 6), (std::array<int, 4>{100, 100, 100, 128}));  // 128/255 of the colour
  EXPECT_EQ(at(masked, 1, 1), (std::array<int, 4>{200, 200, 200, 255}));
  EXPECT_EQ(at(masked, 6, 1), (std::array<int, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace orvel
