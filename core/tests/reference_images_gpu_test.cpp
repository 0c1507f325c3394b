// Reference images on the test device: the texture holds the reference's pixels, and the board
// draws visible references over its quad.

#include <gtest/gtest.h>

#include <cstring>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/overlay_resources.h"
#include "core/state/viewport/reference_images_gpu.h"
#include "core/state/viewport/texture_caches.h"
#include "core/state/viewport/viewport_layouts.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "viewport_gpu_support.h"

namespace orvel {
namespace {

using webgpu::wgpu;

constexpr std::uint32_t kSize = 8;

model::ImageReference reference(std::uint32_t w, std::uint32_t h, std::vector<model::U8Color> pixels) {
  model::ImageReference r;
  r.resolution = {w, h};
  r.pixels = std::move(pixels);
  return r;
}

// Makes the caches of `refs` in one preparation-like submission.
void make_caches(GpuResources& gpu, WebGpuViewport& viewport, model::ReferencesContainer& refs) {
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::references");
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    viewport.begin_frame(gpu, encoder);
    sync_reference_textures(refs, viewport);
    webgpu::submit(gpu.queue(), encoder);
  });
  EXPECT_FALSE(error) << *error;
}

const GpuReferenceImageCache* cache_of(const model::ImageReference& r) {
  return dynamic_cast<const GpuReferenceImageCache*>(r.gpu_cache.cell().borrow()->get());
}

// Paints the board's references into a w x h target of the pictures' own format, cleared to
// transparent black, with board x scaled by `x_scale` into clip space; the target's bytes.
std::vector<std::uint8_t> paint_board(GpuResources& gpu, const model::ReferencesContainer& refs, std::uint32_t w,
                                      std::uint32_t h, float x_scale) {
  const WGPUTextureFormat format = texture_resource_format(gpu.surface_config().format);
  FrameData frame{};
  frame.view_proj = {x_scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  frame.inv_view_proj = {1 / x_scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  frame.size = {float(w), float(h), 0, 0};
  frame.display_scale = 1.0f;
  const CustomDrawUniforms custom = testing::whole_target_custom_draw(w, h);
  const webgpu::Buffer frame_buffer = testing::uniform_buffer(gpu, &frame, sizeof frame);
  const webgpu::Buffer custom_buffer = testing::uniform_buffer(gpu, &custom, sizeof custom);
  ViewportRenderer renderer;
  prepare_overlay_pipelines(renderer, gpu.device(), format, model::ViewportSceneContent::ReferenceBoard);

  std::vector<std::uint8_t> rgba;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    const webgpu::BindGroup g0 = webgpu::create_bind_group(
        gpu.device(), create_frame_data_layout(gpu.device()), {webgpu::bind_buffer(0, frame_buffer)}, "test::frame");
    const webgpu::BindGroup g2 = webgpu::create_bind_group(
        gpu.device(), create_custom_draw_layout(gpu.device()), {webgpu::bind_buffer(0, custom_buffer)}, "test::custom");
    const webgpu::OffscreenTarget target = webgpu::OffscreenTarget::create(gpu.device(), w, h, format, "test::board");
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::board");
    {
      webgpu::RenderPassEncoder pass = testing::begin_clear_pass(encoder, target.view.get(), {0, 0, 0, 0});
      paint_reference_images(pass.get(), renderer, format, g0.get(), g2.get(), refs);
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    webgpu::submit(gpu.queue(), encoder);
    auto pixels = webgpu::read_texture(gpu.instance(), gpu.device(), gpu.queue(), target.texture.get(), w, h);
    if (pixels) rgba = *pixels;
  });
  EXPECT_FALSE(error) << *error;
  return rgba;
}

// A 3 x 2 reference drawn texel for texel over a 3 x 2 target reads back as its own pixels, top
// row first; an empty reference beside it gets no cache.
TEST(ReferenceImageTextures, TextureReadsBackThePixels) {
  ORVEL_REQUIRE_GPU(gpu);
  model::ReferencesContainer refs;
  refs.images.push_back(reference(3, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                          {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}}));
  refs.images[0].position = {-1.5f, -1.0f};  // 3 x 2 board units, scaled to clip's 2 x 2 below
  refs.images.push_back(reference(0, 0, {}));
  WebGpuViewport viewport;
  make_caches(gpu, viewport, refs);
  const GpuReferenceImageCache* cache = cache_of(refs.images[0]);
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(refs.images[1].gpu_cache.empty()) << "an empty reference makes no texture";
  ASSERT_TRUE(cache->image && cache->thumbnail && cache->vertex_buffer && cache->bind_group);
  EXPECT_EQ(cache->thumbnail->width, 64u);

  const std::vector<std::uint8_t> rgba = paint_board(gpu, refs, 3, 2, 2.0f / 3.0f);
  const auto* want = reinterpret_cast<const std::uint8_t*>(refs.images[0].pixels.data());
  EXPECT_EQ(rgba, std::vector<std::uint8_t>(want, want + 24));
}

// A green reference over the lower left quarter of clip space and a hidden red one over all
// of it: only the green quarter is drawn.
TEST(ReferenceImageTextures, BoardDrawsVisibleReferencesOnly) {
  ORVEL_REQUIRE_GPU(gpu);
  model::ReferencesContainer refs;
  refs.images.push_back(reference(1, 1, {{0, 255, 0, 255}}));
  refs.images[0].position = {-1, -1};
  refs.images.push_back(reference(1, 1, {{255, 0, 0, 255}}));
  refs.images[1].position = {-1, -1};
  refs.images[1].scale = 2.0f;
  refs.images[1].visible = false;
  WebGpuViewport viewport;
  make_caches(gpu, viewport, refs);

  const std::vector<std::uint8_t> rgba = paint_board(gpu, refs, kSize, kSize, 1.0f);
  ASSERT_EQ(rgba.size(), std::size_t{kSize} * kSize * 4);
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t k = (std::size_t{y} * kSize + x) * 4;
    return std::array<std::uint8_t, 4>{rgba[k], rgba[k + 1], rgba[k + 2], rgba[k + 3]};
  };
  const std::array<std::uint8_t, 4> green{0, 255, 0, 255}, clear{0, 0, 0, 0};
  EXPECT_EQ(at(1, kSize - 2), green);  // clip (-1..0, -1..0): the lower left of the target
  EXPECT_EQ(at(kSize - 2, 1), clear) << "only the hidden reference covers this";
  EXPECT_EQ(at(kSize - 2, kSize - 2), clear);
}

}  // namespace
}  // namespace orvel
