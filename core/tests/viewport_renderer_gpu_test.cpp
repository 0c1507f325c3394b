// The renderer on the test device: every pipeline builds at the Compatibility level, the
// linked-list group follows the capability test, and the BRDF table matches a CPU
// integration of the same formula.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/viewport_renderer.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "renderer_test_support.h"

namespace orvel {
namespace {

using webgpu::wgpu;

// Tests the handles for being non-null. The linked lists are left to the caller because they exist
// only where the device limits allow them.
void expect_complete_except_lists(const ViewportRenderer& r) {
  EXPECT_TRUE(r.ibl.brdf_lut && r.ibl.brdf_lut_view && r.ibl.brdf_lut_sampler && r.ibl.env_sampler);
  for (const IblStepResources* s : {&r.ibl.downsample, &r.ibl.roughness, &r.ibl.blur})
    EXPECT_TRUE(s->texture_layout && s->params_layout && s->pipeline);
  EXPECT_TRUE(r.gbuffer_geometry.pipeline && r.gbuffer_geometry.normal_map_pipeline &&
              r.gbuffer_geometry.normal_map_layout && r.gbuffer_geometry.normal_map_sampler);
  EXPECT_TRUE(r.gbuffer_material.pipeline && r.gbuffer_material.texture_layout && r.gbuffer_material.sampler);
  EXPECT_TRUE(r.forward.pipeline && r.forward.normal_map_pipeline && r.forward.texture_layout &&
              r.forward.normal_map_layout && r.forward.linear_sampler && r.forward.nearest_sampler &&
              r.forward.normal_map_sampler);
  EXPECT_TRUE(r.resolve.pipeline && r.resolve.gbuffer_layout);
  EXPECT_TRUE(r.overlays.empty());  // made by the draw code for its target formats
}

TEST(ViewportRenderer, BuildsEveryPipelineWithoutAnError) {
  ORVEL_REQUIRE_GPU(gpu);
  RendererOptions options;
  options.brdf_size = 8;
  options.brdf_sample_count = 4;
  // The optional lets the renderer be built inside the capture, where validation errors are
  // collected, and still be inspected after the lambda ends.
  std::optional<ViewportRenderer> r;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(),
                                                [&] { r.emplace(create_renderer(gpu, options)); });
  ASSERT_FALSE(error) << *error;
  expect_complete_except_lists(*r);
  // The test device grants storage buffers in the fragment stage.
  ASSERT_TRUE(r->linked_lists);
  const LinkedListResources& l = *r->linked_lists;
  EXPECT_TRUE(l.collect_pipeline && l.collect_normal_map_pipeline && l.texture_layout &&
              l.normal_map_ppll_layout && l.ppll_layout && l.linear_sampler && l.nearest_sampler &&
              l.normal_map_sampler && l.resolve_pipeline && l.resolve_layout);
}

// As the program makes it: the first frame's pipelines at once; between frames only the BRDF
// table the first frame left out, no pipeline: the renderer parts and overlay kinds are made by
// the frame that first draws with them (the scene and overlay tests draw through that path).
TEST(ViewportRenderer, ADeferredRendererMakesNoPipelineBetweenFrames) {
  ORVEL_REQUIRE_GPU(gpu);
  RendererOptions options;
  options.brdf_size = 8;
  options.brdf_sample_count = 4;
  options.defer_parts = true;
  options.defer_lighting = true;
  WebGpuViewport viewport(options);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::deferred");
  viewport.begin_frame(gpu, encoder);
  // Asking before create_renderer must be harmless: the call returns false and makes nothing.
  EXPECT_FALSE(viewport.prepare_next_pipeline(gpu));  // no renderer yet
  viewport.create_renderer();
  // A reference, not a copy, so the checks after the loop see what prepare_next_pipeline changed.
  const ViewportRenderer& r = *viewport.renderer();
  EXPECT_TRUE(r.gbuffer_geometry.pipeline && r.gbuffer_geometry.normal_map_pipeline && r.resolve.pipeline &&
              r.ibl.brdf_lut_view);
  EXPECT_TRUE(r.ibl.brdf_pending);
  // The cap of 100 turns a function that keeps returning true into a failed count instead of a
  // hang.
  std::size_t calls = 0;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    while (viewport.prepare_next_pipeline(gpu) && calls < 100) ++calls;
  });
  ASSERT_FALSE(error) << *error;
  // The first call makes the pending table and returns true; the second finds nothing left and
  // returns false, so the count stops at 1.
  EXPECT_EQ(calls, 1u);
  EXPECT_FALSE(r.ibl.brdf_pending);
  // One false over the whole chain proves that each of these parts is still empty.
  EXPECT_FALSE(r.gbuffer_material.pipeline || r.forward.pipeline || r.linked_lists || r.ibl.blur.pipeline);
  EXPECT_TRUE(r.overlays.empty());
}

TEST(ViewportRenderer, CapabilityTestReadsTheLimits) {
  struct Case {
    std::uint32_t fragment, per_stage;
    std::uint64_t binding;
    bool lists;
  };
  // All three limits must hold together. The first case sits exactly on the smallest accepted
  // values, 4 buffers in the fragment stage, 4 per stage and 12 bytes per binding; the failing
  // cases drop one of them below its minimum, such as 3 buffers or 11 bytes.
  for (const Case& c : {Case{4, 4, 12, true}, Case{10, 10, 1u << 27, true}, Case{3, 10, 1u << 27, false},
                        Case{10, 3, 1u << 27, false}, Case{10, 10, 11, false}, Case{0, 8, 1u << 27, false}}) {
    webgpu::LimitsWithCompat limits;
    limits.compat.maxStorageBuffersInFragmentStage = c.fragment;
    limits.limits.maxStorageBuffersPerShaderStage = c.per_stage;
    limits.limits.maxStorageBufferBindingSize = c.binding;
    EXPECT_EQ(supports_linked_lists(limits), c.lists) << c.fragment << " " << c.per_stage << " " << c.binding;
  }
  WGPULimits granted{};
  // The workgroup is square, so the invocation limit bounds side times side: 16 x 16 = 256 exceeds
  // 128 and the side falls back to 8 (64 invocations), while a limit of 256 just admits 16. The
  // side limits of 128 do not bind here.
  granted.maxComputeInvocationsPerWorkgroup = 128;
  granted.maxComputeWorkgroupSizeX = granted.maxComputeWorkgroupSizeY = 128;
  EXPECT_EQ(brdf_workgroup_side(granted), 8u);
  granted.maxComputeInvocationsPerWorkgroup = 256;
  EXPECT_EQ(brdf_workgroup_side(granted), 16u);
}

TEST(ViewportRenderer, FailedCapabilityLeavesOutOnlyTheLinkedLists) {
  ORVEL_REQUIRE_GPU(gpu);
  RendererOptions options;
  options.brdf_size = 8;
  options.brdf_sample_count = 4;
  // Starts from the device's real limits so that the one value lowered next, to just under the
  // minimum of 4, is the sole reason for the lists to be absent.
  options.limits = webgpu::device_limits(gpu.device());
  options.limits->compat.maxStorageBuffersInFragmentStage = 3;
  std::optional<ViewportRenderer> r;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(),
                                                [&] { r.emplace(create_renderer(gpu, options)); });
  ASSERT_FALSE(error) << *error;
  EXPECT_FALSE(r->linked_lists);
  expect_complete_except_lists(*r);
}

// The pipeline's label as the validation message of a misuse names it.
std::string misuse_message(GpuResources& gpu, const webgpu::RenderPipeline& pipeline) {
  webgpu::OffscreenTarget target =
      webgpu::OffscreenTarget::create(gpu.device(), 4, 4, WGPUTextureFormat_RGBA8Unorm, "test::target");
  // If no error is raised the result is an empty string, so the callers' label search fails rather
  // than passing by accident.
  return webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
           webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::misuse");
           WGPURenderPassColorAttachment colour{};
           colour.view = target.view.get();
           // A 2D view needs the undefined marker. The zero left by the initialiser would itself
           // be a validation error and could hide the one that names the pipeline.
           colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
           colour.loadOp = WGPULoadOp_Clear;
           colour.storeOp = WGPUStoreOp_Store;
           WGPURenderPassDescriptor pd{};
           pd.colorAttachmentCount = 1;
           pd.colorAttachments = &colour;
           webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
           // No depth attachment and a colour target the pipeline lacks.
           wgpu().RenderPassEncoderSetPipeline(pass.get(), pipeline.get());
           wgpu().RenderPassEncoderEnd(pass.get());
           // Errors made while encoding are held back until the encoder is finished, so without
           // this call the capture would see nothing, even though the commands are never
           // submitted.
           webgpu::CommandBuffer commands(wgpu().CommandEncoderFinish(encoder.get(), nullptr));
         }).value_or("");
}

TEST(ViewportRenderer, BothCollectPipelinesCarryTheSameLabel) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportRenderer& r = testing::test_renderer(gpu);
  ASSERT_TRUE(r.linked_lists);
  // Since the two share a label, an error message cannot tell them apart; the forward normal-map
  // pipeline below has a label of its own.
  for (const webgpu::RenderPipeline* p :
       {&r.linked_lists->collect_pipeline, &r.linked_lists->collect_normal_map_pipeline}) {
    const std::string message = misuse_message(gpu, *p);
    EXPECT_NE(message.find("render::renderer::ppll_collect::pipeline"), std::string::npos) << message;
  }
  const std::string forward = misuse_message(gpu, r.forward.normal_map_pipeline);
  EXPECT_NE(forward.find("render::renderer::forward_geometry::normal_map_pipeline"), std::string::npos)
      << forward;
}

// The split-sum integral of the BRDF table's formula, on the CPU.
std::array<double, 2> brdf_reference(double n_dot_v, double roughness, std::uint32_t samples) {
  const double pi = 3.14159265359;
  // Both inputs are floored at 0.001, which keeps the later division by n_dot_v finite. The table
  // must use the same floor for its first texels to match.
  n_dot_v = std::max(n_dot_v, 0.001);
  roughness = std::max(roughness, 0.001);
  // The normal is +z and the view vector lies in the xz plane with unit length, so its z component
  // is n_dot_v itself.
  const double v[3] = {std::sqrt(1 - n_dot_v * n_dot_v), 0, n_dot_v};
  // The lobe uses roughness squared, and k is the image-based-lighting form of the Schlick
  // visibility term, roughness squared over 2.
  const double a = roughness * roughness, k = roughness * roughness / 2;
  auto g1 = [k](double x) { return x / (x * (1 - k) + k); };
  double scale = 0, bias = 0;
  for (std::uint32_t i = 0; i < samples; ++i) {
    // Reverses the 32 bits by swapping ever smaller groups after the 16-bit halves. Scaled by
    // 2^-32 this gives the second Hammersley coordinate: i = 1 becomes 0x80000000 and 0.5, i = 2
    // gives 0.25 and i = 3 gives 0.75.
    std::uint32_t b = i;
    b = (b << 16) | (b >> 16);
    b = ((b & 0x55555555u) << 1) | ((b & 0xAAAAAAAAu) >> 1);
    b = ((b & 0x33333333u) << 2) | ((b & 0xCCCCCCCCu) >> 2);
    b = ((b & 0x0F0F0F0Fu) << 4) | ((b & 0xF0F0F0F0u) >> 4);
    b = ((b & 0x00FF00FFu) << 8) | ((b & 0xFF00FF00u) >> 8);
    const double x1 = double(i) / samples, x2 = b * 2.3283064365386963e-10;
    const double phi = 2 * pi * x1;
    // Picks a half vector in proportion to the GGX distribution. At x2 = 0 the cosine is 1, so the
    // first sample's half vector is the normal.
    const double cos_t = std::sqrt((1 - x2) / (1 + (a * a - 1) * x2));
    const double sin_t = std::sqrt(1 - cos_t * cos_t);
    const double h[3] = {std::cos(phi) * sin_t, std::sin(phi) * sin_t, cos_t};
    const double vh = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
    // Reflects the view vector about the half vector to get the light direction.
    double l[3] = {2 * vh * h[0] - v[0], 2 * vh * h[1] - v[1], 2 * vh * h[2] - v[2]};
    const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    const double n_dot_l = std::max(l[2] / len, 0.0), n_dot_h = std::max(h[2], 0.0);
    const double v_dot_h = std::max(vh, 0.0);
    // Directions below the surface add nothing, but they still count in the division by samples at
    // the end.
    if (n_dot_l > 0) {
      // The distribution term cancels against the sampling density, which leaves visibility times
      // v_dot_h over n_dot_h times n_dot_v.
      const double g_vis = g1(n_dot_v) * g1(n_dot_l) * v_dot_h / (n_dot_h * n_dot_v);
      // Splits Schlick's Fresnel term so that base reflectance F0 factors out: reflectance is F0 *
      // scale + bias.
      const double fc = std::pow(1 - v_dot_h, 5);
      scale += (1 - fc) * g_vis;
      bias += fc * g_vis;
    }
  }
  return {scale / samples, bias / samples};
}

// A size that is no multiple of the workgroup, so the edge groups run part-empty.
TEST(ViewportRenderer, BrdfTableMatchesTheCpuIntegration) {
  ORVEL_REQUIRE_GPU(gpu);
  RendererOptions options;
  options.brdf_size = 12;
  options.brdf_sample_count = 128;
  ViewportRenderer r = create_renderer(gpu, options);
  const std::vector<testing::Rgba> texels = testing::load_texture(gpu, r.ibl.brdf_lut_view, 12, 12);
  for (std::uint32_t y = 0; y < 12; ++y) {
    for (std::uint32_t x = 0; x < 12; ++x) {
      // Samples at texel centres, with n dot v along x and roughness along y; texel 0 stands for
      // 0.5 / 12, about 0.042.
      const auto expected = brdf_reference((x + 0.5) / 12.0, (y + 0.5) / 12.0, 128);
      const testing::Rgba& got = texels[y * 12 + x];
      // Half floats keep about three decimal digits.
      EXPECT_NEAR(got[0], expected[0], 2e-3 + 2e-3 * expected[0]) << x << ", " << y;
      EXPECT_NEAR(got[1], expected[1], 2e-3 + 2e-3 * expected[1]) << x << ", " << y;
      EXPECT_EQ(got[2], 0.0f);
      EXPECT_EQ(got[3], 1.0f);
    }
  }
  // The first texel integrates n dot v = roughness = 0.5 / 12, above the floor.
  const auto corner = brdf_reference(0.5 / 12.0, 0.5 / 12.0, 128);
  // Makes sure the reference itself is not zero, so the comparison below is not one of two empty
  // values.
  EXPECT_GT(corner[0] + corner[1], 0.0);
  EXPECT_NEAR(texels[0][0], corner[0], 2e-3 + 2e-3 * corner[0]);
}

// At the product's size the first texel's roughness, 0.5 / 512, lies below the 0.001 floor.
TEST(ViewportRenderer, BrdfTableFirstTexelUsesTheFloor) {
  ORVEL_REQUIRE_GPU(gpu);
  RendererOptions options;
  // The table size stays at its default, and the expectations below divide by 512 to match it.
  options.brdf_sample_count = 32;
  ViewportRenderer r = create_renderer(gpu, options);
  const std::vector<testing::Rgba> texels = testing::load_texture(gpu, r.ibl.brdf_lut_view, 2, 2);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 2; ++x) {
      // Index 0 gives 0.5 / 512, about 0.00098, which is raised to 0.001; index 1 gives about
      // 0.0029 and is used as it is. The 2 by 2 corner therefore covers both sides of the floor on
      // both axes.
      const auto expected = brdf_reference((x + 0.5) / 512, (y + 0.5) / 512, 32);
      EXPECT_NEAR(texels[y * 2 + x][0], expected[0], 2e-3 + 2e-3 * expected[0]) << x << ", " << y;
      EXPECT_NEAR(texels[y * 2 + x][1], expected[1], 2e-3 + 2e-3 * expected[1]) << x << ", " << y;
    }
  }
}

// A file that cannot be opened yields an empty string, so the size checks below also catch a table
// that was not written.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A kept table is read back instead of integrated when it was made from the same inputs, and
// made again (and kept anew) when they differ or the file is cut short; the table is the same
// either way.
TEST(ViewportRenderer, KeptBrdfTableIsReusedOnlyForTheSameInputs) {
  ORVEL_REQUIRE_GPU(gpu);
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvel-brdf-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  RendererOptions options;
  options.brdf_size = 12;
  options.brdf_sample_count = 128;
  // The folder "sub" does not exist yet, so keeping the table also requires the renderer to create
  // the missing directories.
  options.brdf_cache_file = folder / "sub" / "brdf.bin";
  const std::vector<testing::Rgba> made =
      testing::load_texture(gpu, create_renderer(gpu, options).ibl.brdf_lut_view, 12, 12);
  const std::string kept = file_bytes(*options.brdf_cache_file);
  // The texels take 12 * 12 * 8 = 1152 bytes, four half floats each. The file must be larger
  // because something besides the texels is stored ahead of them.
  ASSERT_GT(kept.size(), std::size_t{12 * 12 * 8});
  EXPECT_EQ(made, testing::load_texture(gpu, create_renderer(gpu, {.brdf_size = 12, .brdf_sample_count = 128, .brdf_cache_file = {}, .lighting_cache_file = {}, .limits = {}}).ibl.brdf_lut_view, 12, 12));

  // The table's texels are what the file holds: changed texels show up as they are.
  std::string marked = kept;
  const std::size_t first_texel = marked.size() - 12 * 12 * 8;
  // Half 1.0 is 0x3C00 and is stored low byte first, so 0x00 comes before 0x3C.
  marked[first_texel] = char(0x00);
  marked[first_texel + 1] = char(0x3C);  // half 1.0 in the first texel's red
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // next renderer reads them.
  std::ofstream(*options.brdf_cache_file, std::ios::binary | std::ios::trunc) << marked;
  EXPECT_EQ(testing::load_texture(gpu, create_renderer(gpu, options).ibl.brdf_lut_view, 12, 12)[0][0], 1.0f);

  struct Case {
    const char* name;
    std::uint32_t samples;
    std::string content;
  };
  // The first case keeps a complete file but asks for 64 samples instead of 128, the second lacks
  // its last byte, and the third is empty.
  for (const Case& c : {Case{"other inputs", 64, marked}, Case{"cut short", 128, marked.substr(0, marked.size() - 1)},
                        Case{"no table", 128, std::string()}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(*options.brdf_cache_file, std::ios::binary | std::ios::trunc) << c.content;
    RendererOptions other = options;
    other.brdf_sample_count = c.samples;
    RendererOptions plain = other;
    // Without a cache file this renderer has to integrate, which gives the expected table. The
    // marked red value of 1.0 would show up as a difference if the stale file had been used.
    plain.brdf_cache_file.reset();
    EXPECT_EQ(testing::load_texture(gpu, create_renderer(gpu, other).ibl.brdf_lut_view, 12, 12),
              testing::load_texture(gpu, create_renderer(gpu, plain).ibl.brdf_lut_view, 12, 12));
    const std::string rewritten = file_bytes(*options.brdf_cache_file);
    EXPECT_GT(rewritten.size(), std::size_t{12 * 12 * 8});
    // The file must have been replaced, not just ignored, so that the next start can reuse it.
    EXPECT_NE(rewritten, c.content);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvel
