// The frame preparation on the device: display tiles read back equal the CPU sampling and only
// marked tiles change, the normal-map texture, and the environment chain on a
// compatibility-level device (half-float cubes, per-level downsample textures).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/viewport/frame_uniforms.h"
#include "core/state/viewport/layer_sampling.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "renderer_test_support.h"
#include "viewport_scene_support.h"

namespace orvel {
namespace {

using testing::Rgba;
using webgpu::wgpu;

// Keeps the BRDF table small so that a renderer is quick to make. The size and sample count must
// match those of testing::test_renderer, because the deferred lighting test compares the two
// tables texel for texel.
RendererOptions small_renderer() {
  RendererOptions o;
  o.brdf_size = testing::kTestBrdfSize;
  o.brdf_sample_count = testing::kTestBrdfSamples;
  return o;
}

// Runs one preparation in its own encoder and submits it.
void prepare(GpuResources& gpu, WebGpuViewport& viewport, EditorState& editor) {
  // The order matters: the preparation records its copies into the encoder, the belt is finished
  // before the submit because WebGPU rejects a submit that uses a mapped buffer, and the belt is
  // recalled once the commands are submitted. All of it runs inside the capture, so a validation
  // error in any step fails the test.
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::prepare");
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    viewport.begin_frame(gpu, encoder);
    sync_viewport_gpu_resources(editor, viewport);
    gpu.staging_belt().finish();
    webgpu::submit(gpu.queue(), encoder);
  });
  EXPECT_FALSE(error) << *error;
  gpu.staging_belt().recall();
}

// A scene of one 4x4 colour layer, its mask disabled.
EditorState colour_layer_scene() {
  model::Domain color;
  color.usage = model::DomainUsage::Color;
  model::CanvasLayer layer;
  layer.resolution = {4, 4};
  // Storage 0 is the mask and storage 1 belongs to the first custom domain, here the colour.
  // canvas_of relies on this order.
  layer.domain_storages = {model::DomainStorage::disabled(),
                           model::DomainStorage::canvas(model::allocate_canvas(model::CanvasFormat::ByteColor, 4, 4).value())};
  return testing::one_layer_viewport_scene({color}, std::move(layer));
}

// Turns a loaded texel back into its stored bytes. Rounding is needed because b / 255 * 255 can
// land just below b in float, and truncation would then give b - 1. Expects channels in 0 to 1.
std::array<std::uint8_t, 4> bytes_of(const Rgba& c) {
  std::array<std::uint8_t, 4> out{};
  for (int k = 0; k < 4; ++k) out[k] = std::uint8_t(std::lround(c[k] * 255.0f));
  return out;
}

// The display test depends on this size: the image splits into six tiles, with texel (10, 10) in
// tile 0 and (260, 150) in tile 5. Another size can move those texels to other tiles.
constexpr std::uint32_t kW = 300, kH = 200;

// Returns a reference into the editor's own canvas, so writes through it change the document but
// mark no tile dirty. std::get throws if the canvas has another format.
model::CanvasStorage::Rgba8& canvas_of(EditorState& editor) {
  return std::get<model::CanvasStorage::Rgba8>(
      editor.model.texture_sets[0].layers[0].domain_storages[1].canvas_storage()->value);
}

// Texel by texel what the CPU sampling gives for the whole display image.
std::vector<std::uint32_t> cpu_display(const EditorState& editor) {
  // Treats the whole image as a single tile of kW by kH, so the result does not depend on how the
  // device path cuts tiles. The pass refers to the local stack and writes into the local vector;
  // both must stay alive until resolve_display_tile returns.
  const LayerSampleStack stack = layer_sample_stack(editor.model.texture_sets[0]);
  std::vector<std::uint32_t> rgba(kW * kH);
  DisplayTilePass pass;
  pass.tile_width = kW;
  pass.width = kW;
  pass.height = kH;
  pass.stack = &stack;
  pass.domains = resolve_display_domains(editor.model.domains);
  pass.rgba = rgba;
  resolve_display_tile(pass, kH);
  return rgba;
}

std::vector<std::uint32_t> gpu_display(GpuResources& gpu, const EditorState& editor) {
  auto textures = editor.texture_set_runtimes[0].display_textures.borrow();
  const auto* t = dynamic_cast<const GpuTextureSetTextures*>(textures->get());
  // ASSERT_NE cannot be used in a function that returns a value, so a failed cast is reported here
  // and the empty result then fails the caller's comparison.
  EXPECT_NE(t, nullptr);
  if (!t) return {};
  std::vector<std::uint32_t> out;
  for (const Rgba& c : testing::load_texture(gpu, t->color_view, kW, kH)) {
    const auto b = bytes_of(c);
    // Packs red into the lowest byte to match the CPU image, so opaque red becomes 0xFF0000FF.
    // Alpha is widened first because a byte promotes to int, where 255 << 24 does not fit.
    out.push_back(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
  }
  return out;
}

TEST(ViewportSyncGpu, DisplayTilesMatchCpuSamplingAndOnlyMarkedTilesChange) {
  ORVEL_REQUIRE_GPU(gpu);
  model::Domain color;
  color.usage = model::DomainUsage::Color;
  model::CanvasLayer layer;
  layer.resolution = {std::int32_t(kW), std::int32_t(kH)};
  auto canvas = model::allocate_canvas(model::CanvasFormat::ByteColor, kW, kH);
  ASSERT_TRUE(canvas);
  layer.domain_storages = {model::DomainStorage::disabled(), model::DomainStorage::canvas(std::move(*canvas))};
  EditorState editor = testing::one_layer_viewport_scene({color}, std::move(layer));
  // A gradient along both axes, so that a misplaced tile or swapped x and y shows up in the
  // comparison.
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x)
      write_texel(canvas_of(editor), x, y, {float(x) / kW, float(y) / kH, 0.5f, 1.0f});

  WebGpuViewport viewport(small_renderer());
  ::testing::internal::CaptureStdout();
  prepare(gpu, viewport, editor);
  EXPECT_EQ(gpu_display(gpu, editor), cpu_display(editor));

  // No metalness or roughness: a 1 x 1 material texture of (255, 0, 0, 255).
  {
    auto textures = editor.texture_set_runtimes[0].display_textures.borrow();
    const auto& t = dynamic_cast<const GpuTextureSetTextures&>(**textures);
    EXPECT_EQ(wgpu().TextureGetWidth(t.material.get()), 1u);
    EXPECT_EQ(bytes_of(testing::load_texture(gpu, t.material_view, 1, 1)[0]),
              (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  }

  // A stroke changes a texel in tile 0 and one in tile 5 but marks only tile 5.
  const std::vector<std::uint32_t> before = gpu_display(gpu, editor);
  write_texel(canvas_of(editor), 10, 10, {0, 1, 0, 1});
  write_texel(canvas_of(editor), 260, 150, {0, 0, 1, 1});
  // The bit set here is what makes the next preparation sample tile 5 again. The change at (10,
  // 10) gets no bit, so the texture must go on showing its old colour there.
  editor.texture_set_runtimes[0].display_tile_dirty->write().value()->set(5);
  prepare(gpu, viewport, editor);
  const std::vector<std::uint32_t> after = gpu_display(gpu, editor);
  const std::vector<std::uint32_t> cpu = cpu_display(editor);
  EXPECT_EQ(after[150 * kW + 260], cpu[150 * kW + 260]);
  EXPECT_NE(after[150 * kW + 260], before[150 * kW + 260]);
  EXPECT_EQ(after[10 * kW + 10], before[10 * kW + 10]);
  // Exactly one texel may differ from the CPU image: the unmarked one at (10, 10). This also shows
  // that the partial upload left the rest of the image intact.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < cpu.size(); ++i) differing += after[i] != cpu[i];
  EXPECT_EQ(differing, 1u);
  ::testing::internal::GetCapturedStdout();

  // After a release everything is made again and every tile uploaded.
  release_viewport_gpu_resources(editor, viewport);
  EXPECT_FALSE(viewport.has_renderer());
  ::testing::internal::CaptureStdout();
  prepare(gpu, viewport, editor);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Updating 6 dirty tiles\n"), std::string::npos);
  EXPECT_NE(out.find("[IBL] Processing complete.\n"), std::string::npos);
  // The CPU image from before the release is still right, as the canvas has not changed since.
  // Full equality now includes (10, 10), whose change had not been uploaded until this
  // preparation.
  EXPECT_EQ(gpu_display(gpu, editor), cpu);
  EXPECT_TRUE(editor.ibl_ready);
}

// The renderer can be made from the device alone, before the first frame (while the first
// document is built): the frames keep that one, and a release still makes a new one.
TEST(ViewportSyncGpu, ARendererMadeAheadIsTheOneTheFramesDrawWith) {
  ORVEL_REQUIRE_GPU(gpu);
  EditorState editor = colour_layer_scene();

  WebGpuViewport viewport(small_renderer());
  viewport.prepare_renderer(gpu);
  ASSERT_TRUE(viewport.has_renderer());
  // Identity is compared by address, since a renderer made anew from the same options would look
  // the same in every other way.
  const ViewportRenderer* ahead = viewport.renderer();
  viewport.prepare_renderer(gpu);
  EXPECT_EQ(viewport.renderer(), ahead) << "a second call keeps the renderer";

  ::testing::internal::CaptureStdout();
  prepare(gpu, viewport, editor);
  prepare(gpu, viewport, editor);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(viewport.renderer(), ahead);
  EXPECT_TRUE(editor.ibl_ready);

  release_viewport_gpu_resources(editor, viewport);
  EXPECT_FALSE(viewport.has_renderer());
  // Only presence is checked after the release: a new renderer may be given the old address, so
  // comparing pointers would prove nothing.
  viewport.prepare_renderer(gpu);
  EXPECT_TRUE(viewport.has_renderer());
}

TEST(ViewportSyncGpu, NormalMapTextureExpandsToOpaqueRgba) {
  ORVEL_REQUIRE_GPU(gpu);
  model::SurfaceRuntime runtime;
  model::NormalMapData map;
  // WebGPU has no 8-bit format with three channels, so each pixel gains an alpha of 255 on its way
  // to the texture: these 6 bytes become 8.
  map.pixels = model::SharedArray<model::Rgb8>{model::Rgb8{10, 20, 30}, model::Rgb8{40, 50, 60}};
  map.resolution = {2, 1};
  create_normal_map_texture(map, runtime, gpu);
  const model::NormalMapGpuTexture* made = runtime.normal_map_gpu->read().value()->get();
  const auto* texture = dynamic_cast<const GpuNormalMapTexture*>(made);
  ASSERT_NE(texture, nullptr);
  const std::vector<Rgba> texels = testing::load_texture(gpu, texture->view, 2, 1);
  EXPECT_EQ(bytes_of(texels[0]), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_EQ(bytes_of(texels[1]), (std::array<std::uint8_t, 4>{40, 50, 60, 255}));
  create_normal_map_texture(map, runtime, gpu);
  // The same pointer means that the second call found the slot filled and kept its texture.
  EXPECT_EQ(runtime.normal_map_gpu->read().value()->get(), made);

  // Fewer pixels than the resolution needs: no texture, no read past the end.
  model::SurfaceRuntime short_runtime;
  // Now 2 * 2 = 4 pixels are needed and the array holds 2. The refusal is a message on stderr and
  // a slot left null, so users of the slot have to accept null.
  map.resolution = {2, 2};
  ::testing::internal::CaptureStderr();
  create_normal_map_texture(map, short_runtime, gpu);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Normal map"), std::string::npos);
  EXPECT_EQ(short_runtime.normal_map_gpu->read().value()->get(), nullptr);
}

// A constant environment of `value` with faces of 16 and a small prefiltered cube.
EnvironmentMap constant_environment(float value, float sigma) {
  // Takes the layout of the startup environment and overwrites its texels. A constant suits these
  // tests because a weighted average of equal values is that value again, so 16 samples are enough
  // and any drift points to weights that do not sum to one. A sigma of 0 turns the blur off.
  EnvironmentMap env = startup_environment();
  std::fill(env.texels.begin(), env.texels.end(), value);
  env.settings.prefiltered_size = 8;
  env.settings.sample_count = 16;
  env.settings.blur_sigma = sigma;
  return env;
}

TEST(ViewportSyncGpu, EnvironmentChainKeepsAConstantEnvironmentConstant) {
  ORVEL_REQUIRE_GPU(gpu);
  const ViewportRenderer& renderer = testing::test_renderer(gpu);
  const EnvironmentMap env = constant_environment(0.75f, 1.0f);
  // Declared outside the lambda so that the textures outlive the capture and can be read back
  // below.
  std::optional<EnvironmentGpuResources> r;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    r = create_environment_gpu_resources(gpu, env);
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::ibl");
    encode_ibl_passes(gpu, renderer, *r, encoder);
    webgpu::submit(gpu.queue(), encoder);
  });
  ASSERT_FALSE(error) << *error;
  // Without this feature a 32-bit float texture cannot be sampled with a filtering sampler, so the
  // cubes have to be half float.
  if (!wgpu().DeviceHasFeature(gpu.device().get(), WGPUFeatureName_Float32Filterable)) {
    EXPECT_EQ(r->cube_format, WGPUTextureFormat_RGBA16Float);
  }
  // The level counts follow from halving down to 2: 64, 32, 16, 8, 4, 2 makes six levels and 8, 4,
  // 2 makes three. This is why the last downsampled level is read as 2 x 2 below.
  EXPECT_EQ(r->sizes.downsampled, 64u);
  EXPECT_EQ(r->downsampled_levels.size(), 6u);
  EXPECT_EQ(r->prefiltered_mip_views.size(), 3u);
  struct Cube {
    WGPUTexture texture;
    std::uint32_t size;
  } cubes[] = {{r->blurred.get(), 16}, {r->downsampled.get(), 64}, {r->prefiltered.get(), 8}};
  for (const Cube& c : cubes)
    for (std::uint32_t face = 0; face < 6; ++face)
      for (const Rgba& t : testing::read_half_layer(gpu, c.texture, c.size, c.size, face))
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(t[k], 0.75f, 2e-3f) << c.size << " face " << face;
  // The coarsest downsampled level went through every per-level texture.
  for (const Rgba& t : testing::read_half_layer(gpu, r->downsampled_levels.back().get(), 2, 2, 3))
    EXPECT_NEAR(t[0], 0.75f, 2e-3f);
}

// The cubes the lighting passes make are kept as soon as they are made; a later run with the
// same environment reads them instead of running the passes, and one with another environment
// makes its own.
TEST(ViewportSyncGpu, LightingCubesAreKeptAndReadByALaterRun) {
  ORVEL_REQUIRE_GPU(gpu);
  const std::filesystem::path dir = ::testing::TempDir() + "orvel-kept-lighting";
  // Files left by an interrupted run would be read as kept lighting, so the directory is cleared
  // before the first run as well as at the end.
  std::filesystem::remove_all(dir);
  RendererOptions options = small_renderer();
  options.lighting_cache_file = dir / "environment_lighting.bin";
  // Builds a new editor and viewport on every call, so the cache file is all that passes from one
  // run to the next. The completion message appears whether the cubes were made or read and cannot
  // tell the two apart; the returned texels, one face of each cube, do that.
  auto run = [&](float value) {
    EditorState editor = colour_layer_scene();
    editor.environment = constant_environment(value, 1.0f);
    WebGpuViewport viewport(options);
    ::testing::internal::CaptureStdout();
    prepare(gpu, viewport, editor);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[IBL] Processing complete.\n"), std::string::npos);
    EXPECT_TRUE(editor.ibl_ready);
    const auto& r = dynamic_cast<const EnvironmentGpuResources&>(*editor.environment.gpu);
    std::vector<Rgba> texels = testing::read_half_layer(gpu, r.blurred.get(), 16, 16, 4);
    for (const Rgba& t : testing::read_half_layer(gpu, r.prefiltered.get(), 8, 8, 1)) texels.push_back(t);
    return texels;
  };
  const auto all_near = [](const std::vector<Rgba>& texels, float value) {
    for (const Rgba& t : texels)
      if (std::abs(t[0] - value) > 2e-3f) return false;
    return true;
  };

  EXPECT_TRUE(all_near(run(0.75f), 0.75f));
  ASSERT_TRUE(std::filesystem::exists(options.lighting_cache_file.value()));

  // Kept texels replaced by 0.5 (half float 0x3800) behind the same key: a run that reads them
  // shows 0.5, where the passes would make 0.75.
  {
    // Opening for both reading and writing keeps the existing contents; output mode alone would
    // truncate the file and lose the key. The block closes the file before the next run reads it.
    std::fstream file(options.lighting_cache_file.value(), std::ios::in | std::ios::out | std::ios::binary);
    const std::size_t size = std::filesystem::file_size(options.lighting_cache_file.value());
    // Counts half floats, not whole texels: one blurred level of 16 and prefiltered levels of 8, 4
    // and 2 give 340 texels per face, times 6 faces and 4 channels is 8160 values. At 2 bytes each
    // they are the last 16320 bytes of the file, and what comes before stays untouched.
    const std::size_t texels = (16 * 16 + 8 * 8 + 4 * 4 + 2 * 2) * 6 * 4;
    file.seekp(std::streamoff(size - texels * 2));
    const std::uint16_t half = 0x3800;
    for (std::size_t i = 0; i < texels; ++i) file.write(reinterpret_cast<const char*>(&half), 2);
  }
  EXPECT_TRUE(all_near(run(0.75f), 0.5f));

  // Another environment makes its own cubes and keeps them in place of the others.
  EXPECT_TRUE(all_near(run(0.25f), 0.25f));
  EXPECT_TRUE(all_near(run(0.25f), 0.25f));
  // The result is 0.75 and not the planted 0.5, which shows that the 0.25 run replaced the earlier
  // entry: the file holds the cubes of one environment at a time.
  EXPECT_TRUE(all_near(run(0.75f), 0.75f));
  std::filesystem::remove_all(dir);
}

// With the lighting deferred, a start without kept tables shows its first frame without the
// environment's light and makes the BRDF table and the cubes before the second, the same as
// made at once; a start that finds them kept reads them in its first frame.
TEST(ViewportSyncGpu, DeferredLightingIsMadeBeforeTheSecondFrameUnlessKept) {
  ORVEL_REQUIRE_GPU(gpu);
  const std::filesystem::path dir = ::testing::TempDir() + "orvel-deferred-lighting";
  std::filesystem::remove_all(dir);
  RendererOptions options = small_renderer();
  options.defer_lighting = true;
  options.lighting_cache_file = dir / "environment_lighting.bin";
  options.brdf_cache_file = dir / "brdf_table.bin";
  auto scene = [] {
    EditorState editor = colour_layer_scene();
    editor.environment = constant_environment(0.75f, 1.0f);
    return editor;
  };
  // Returns whether this frame finished the lighting, judged by the completion message.
  auto frame = [&](WebGpuViewport& viewport, EditorState& editor) {
    ::testing::internal::CaptureStdout();
    prepare(gpu, viewport, editor);
    return ::testing::internal::GetCapturedStdout().find("[IBL] Processing complete.\n") != std::string::npos;
  };
  auto prefiltered = [&](const EditorState& editor) {
    const auto& r = dynamic_cast<const EnvironmentGpuResources&>(*editor.environment.gpu);
    return testing::read_half_layer(gpu, r.prefiltered.get(), 8, 8, 1);
  };
  // The reference table comes from the shared renderer, which makes it at once. Exact equality
  // later shows that deferring changes when the table is made and not what it contains.
  const std::vector<Rgba> brdf_at_once =
      testing::load_texture(gpu, testing::test_renderer(gpu).ibl.brdf_lut_view, testing::kTestBrdfSize, testing::kTestBrdfSize);

  EditorState first = scene();
  WebGpuViewport fresh(options);
  // Nothing is kept yet, so this frame leaves the lighting pending. The next call on the same
  // viewport makes it and writes both files.
  EXPECT_FALSE(frame(fresh, first));
  EXPECT_FALSE(first.ibl_ready);
  EXPECT_TRUE(fresh.renderer()->ibl.brdf_pending);
  EXPECT_TRUE(frame(fresh, first));
  EXPECT_TRUE(first.ibl_ready);
  EXPECT_FALSE(fresh.renderer()->ibl.brdf_pending);
  EXPECT_EQ(testing::load_texture(gpu, fresh.renderer()->ibl.brdf_lut_view, testing::kTestBrdfSize, testing::kTestBrdfSize),
            brdf_at_once);
  const std::vector<Rgba> made = prefiltered(first);
  for (const Rgba& t : made) ASSERT_NEAR(t[0], 0.75f, 2e-3f);

  EditorState second = scene();
  // A new viewport with the same options stands for a restart. It finds the files written by the
  // first one, and since they hold the texels themselves the cubes must be equal bit for bit, not
  // just close.
  WebGpuViewport again(options);
  EXPECT_TRUE(frame(again, second));
  EXPECT_TRUE(second.ibl_ready);
  EXPECT_FALSE(again.renderer()->ibl.brdf_pending);
  EXPECT_EQ(prefiltered(second), made);

  // Between frames the table comes first, before any pipeline.
  std::filesystem::remove_all(dir);
  WebGpuViewport between(options);
  EditorState third = scene();
  EXPECT_FALSE(frame(between, third));
  // With the files gone, the first frame again leaves the table pending. One call here does one
  // piece of work, and the cleared flag and the new file show that the piece was the table.
  EXPECT_TRUE(between.prepare_next_pipeline(gpu));
  EXPECT_FALSE(between.renderer()->ibl.brdf_pending);
  EXPECT_TRUE(std::filesystem::exists(*options.brdf_cache_file));
  std::filesystem::remove_all(dir);
}

TEST(ViewportSyncGpu, HalfFloatCubeClampsAndNoBlurWithoutSigma) {
  ORVEL_REQUIRE_GPU(gpu);
  if (wgpu().DeviceHasFeature(gpu.device().get(), WGPUFeatureName_Float32Filterable))
    GTEST_SKIP() << "the device filters 32-bit floats";
  // 100000 is above 65504, the largest finite half float, and would become infinity if converted
  // as it is; an infinite texel would then spread through every average taken over it. The clamped
  // value is exactly representable, so it is compared without a tolerance.
  const EnvironmentMap env = constant_environment(100000.0f, 0.0f);
  std::optional<EnvironmentGpuResources> r;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(),
                                                [&] { r = create_environment_gpu_resources(gpu, env); });
  ASSERT_FALSE(error) << *error;
  // A sigma of 0 makes no blurred cube at all, so code that uses these resources must expect the
  // handle to be empty.
  EXPECT_FALSE(r->blurred);
  for (const Rgba& t : testing::read_half_layer(gpu, r->cubemap.get(), 16, 16, 2)) EXPECT_EQ(t[0], 65504.0f);
}

TEST(ViewportSyncGpu, FrameBlockIsWrittenThroughTheBelt) {
  ORVEL_REQUIRE_GPU(gpu);
  PanelViewState view;
  view.render_size = {800, 600};
  view.display_scale = 0.0f;
  // 1.0471976 is 60 degrees in radians. The vertical scale of the projection is 1 / tan(30
  // degrees) = 1.7320508, which is the value expected in view_proj[5].
  view.blit_camera.projection = model::ProjectionType::perspective(1.0471976f);
  const model::Panel panel;
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::frame");
  upload_viewport_uniforms(view, panel, nullptr, false, gpu, encoder);
  auto slot = view.uniform_resources.borrow();
  ASSERT_TRUE(slot->has_value());
  gpu.staging_belt().finish();
  webgpu::submit(gpu.queue(), encoder);
  gpu.staging_belt().recall();
  const std::vector<std::uint8_t> bytes = testing::read_bound_buffer(
      gpu, (*slot)->frame_buffer.get(), WGPUBufferBindingType_Uniform, sizeof(FrameData));
  // Must stop the test on a mismatch, because the memcmp below reads sizeof(FrameData) bytes from
  // this vector.
  ASSERT_EQ(bytes.size(), sizeof(FrameData));
  EXPECT_EQ(std::memcmp(bytes.data(), &(*slot)->frame_data, sizeof(FrameData)), 0);
  // The view's scale of 0 is replaced by 1 in the block, so a panel whose scale is still unset
  // does not pass a zero on.
  EXPECT_EQ((*slot)->frame_data.display_scale, 1.0f);
  EXPECT_NEAR((*slot)->frame_data.view_proj[5], 1.7320508f, 1e-5f);
}

}  // namespace
}  // namespace orvel
