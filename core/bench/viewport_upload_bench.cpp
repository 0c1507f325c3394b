// Uploads on the headless device: many small buffer writes through the staging belt, padded
// buffer writes of a frame block and a tile's worth of bytes, and the frame preparation's
// dirty display tile upload (CPU fill of each tile and its queued texture write).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../tests/viewport_scene_support.h"
#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "gpu/gpu_resources.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

GpuResources* bench_gpu() {
  static std::unique_ptr<GpuResources> gpu = [] {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto made = GpuResources::create_headless(64, 64);
    return made ? std::make_unique<GpuResources>(std::move(made).value()) : nullptr;
  }();
  return gpu.get();
}

// Submits an encoder after closing the belt, waits for the device and takes the chunks back.
void finish_frame(GpuResources& gpu, const webgpu::CommandEncoder& encoder) {
  gpu.staging_belt().finish();
  webgpu::submit(gpu.queue(), encoder);
  // A read-back waits until everything submitted before it has run.
  static const webgpu::Buffer fence =
      webgpu::create_buffer(gpu.device(), "bench::fence", WGPUBufferUsage_CopySrc, 4);
  benchmark::DoNotOptimize(webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), fence.get(), 0, 4));
  gpu.staging_belt().recall();
}

// range(0) writes of range(1) bytes each into one buffer per frame.
void BM_BeltWrites(benchmark::State& state) {
  GpuResources* gpu = bench_gpu();
  if (!gpu) return state.SkipWithError("no GPU");
  const auto count = std::uint64_t(state.range(0)), size = std::uint64_t(state.range(1));
  const webgpu::Buffer target = webgpu::create_buffer(gpu->device(), "bench::target",
                                                      WGPUBufferUsage_CopyDst | WGPUBufferUsage_Uniform, count * size);
  for (auto _ : state) {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu->device(), "bench::belt");
    for (std::uint64_t i = 0; i < count; ++i) {
      std::span<std::byte> bytes = gpu->staging_belt().write(encoder, target.get(), i * size, size);
      bytes[0] = std::byte(i);
    }
    finish_frame(*gpu, encoder);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * count * size));
}
BENCHMARK(BM_BeltWrites)->Args({64, 400})->Args({4, 65536})->Unit(benchmark::kMicrosecond);

// One padded write of range(0) bytes (not a multiple of 4) per frame.
void BM_PaddedBufferUpload(benchmark::State& state) {
  GpuResources* gpu = bench_gpu();
  if (!gpu) return state.SkipWithError("no GPU");
  const std::vector<std::byte> bytes(std::size_t(state.range(0)), std::byte{7});
  const webgpu::Buffer target = webgpu::create_buffer(gpu->device(), "bench::padded",
                                                      WGPUBufferUsage_CopyDst | WGPUBufferUsage_Uniform,
                                                      (bytes.size() + 3) / 4 * 4);
  for (auto _ : state) {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu->device(), "bench::padded");
    upload_padded_buffer(*gpu, encoder, target.get(), 0, bytes);
    finish_frame(*gpu, encoder);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PaddedBufferUpload)->Arg(401)->Arg(65535)->Unit(benchmark::kMicrosecond);

// A 2048 x 2048 texture set (256 tiles) with colour and roughness canvases, drawn on the GPU;
// each frame marks range(0) tiles and prepares.
void BM_DirtyTileUpload(benchmark::State& state) {
  GpuResources* gpu = bench_gpu();
  if (!gpu) return state.SkipWithError("no GPU");
  model::Domain color, roughness;
  color.usage = model::DomainUsage::Color;
  roughness.usage = model::DomainUsage::Roughness;
  model::CanvasLayer layer;
  layer.resolution = {2048, 2048};
  layer.domain_storages = {model::DomainStorage::disabled(),
                           model::DomainStorage::canvas(*model::allocate_canvas(model::CanvasFormat::ByteColor, 2048, 2048)),
                           model::DomainStorage::canvas(*model::allocate_canvas(model::CanvasFormat::ByteColor, 2048, 2048))};
  EditorState editor = testing::one_layer_viewport_scene({color, roughness}, std::move(layer));
  RendererOptions options;
  options.brdf_size = 16;
  options.brdf_sample_count = 16;
  WebGpuViewport viewport(options);
  auto frame = [&] {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu->device(), "bench::tiles");
    viewport.begin_frame(*gpu, encoder);
    sync_viewport_gpu_resources(editor, viewport);
    finish_frame(*gpu, encoder);
  };
  // The preparation's progress lines would bury the report: hide them while it runs.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  frame();  // makes everything and uploads every tile
  const auto tiles = std::uint32_t(state.range(0));
  for (auto _ : state) {
    {
      auto bits = editor.texture_set_runtimes[0].display_tile_dirty->write();
      for (std::uint32_t k = 0; k < tiles; ++k) (*bits)->set(k * 7 % 256);
    }
    frame();
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * tiles);
}
BENCHMARK(BM_DirtyTileUpload)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
