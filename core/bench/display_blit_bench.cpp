// Over a sheet of range(0) triangles in one 1842 x 1080 panel on the headless device: the
// frame's display blit after a camera move (range(1) = 1) or a layer edit (0), the frames run
// until nothing is left pending, the time the longest of them (how long the window goes without
// answering); and the panel's scene passes of one frame with the camera moving or still.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "../tests/viewport_scene_support.h"
#include "base/console.h"
#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"
#include "core/state/viewport/display_blit.h"
#include "core/state/viewport/scene_callbacks.h"
#include "core/state/viewport/viewport_sync.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "gpu/gpu_resources.h"
#include "toolkit/gpu_context.h"

namespace orvel {
namespace {

std::shared_ptr<GpuContext> bench_gpu_context() {
  static std::shared_ptr<GpuContext> gpu = [] {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto made = GpuResources::create_headless(64, 64);
    return made ? std::make_shared<GpuContext>(std::optional<GpuResources>(std::move(made).value())) : nullptr;
  }();
  return gpu;
}

// side x side quads in the plane z = 0 over [-1, 1]^2, with a little relief; UVs per corner.
model::MeshSurface sheet(std::uint32_t side) {
  std::vector<model::Vec3f> positions;
  positions.reserve(std::size_t{side + 1} * (side + 1));
  for (std::uint32_t j = 0; j <= side; ++j) {
    for (std::uint32_t i = 0; i <= side; ++i) {
      const float u = float(i) / float(side), v = float(j) / float(side);
      positions.push_back({2 * u - 1, 2 * v - 1, 0.02f * std::sin(40 * u) * std::cos(33 * v)});
    }
  }
  std::vector<std::uint32_t> indices;
  std::vector<model::Vec2f> uvs;
  indices.reserve(std::size_t{6} * side * side);
  uvs.reserve(indices.capacity());
  for (std::uint32_t j = 0; j < side; ++j) {
    for (std::uint32_t i = 0; i < side; ++i) {
      const std::uint32_t a = j * (side + 1) + i, b = a + 1, c = a + side + 1, d = c + 1;
      for (std::uint32_t k : {a, b, d, a, d, c}) {
        indices.push_back(k);
        const model::Vec3f& p = positions[k];
        uvs.push_back({(p[0] + 1) / 2, (p[1] + 1) / 2});
      }
    }
  }
  model::MeshSurface s;
  s.source_triangle_states.assign(indices.size() / 3, {1, 1});
  s.source_mesh.positions = model::SharedArray<model::Vec3f>(std::move(positions));
  s.source_mesh.indices = model::SharedArray<std::uint32_t>(std::move(indices));
  s.source_mesh.uvs = model::SharedArray<model::Vec2f>(std::move(uvs));
  return s;
}

void BM_FrameDisplayBlit(benchmark::State& state) {
  std::shared_ptr<GpuContext> gpu = bench_gpu_context();
  if (!gpu) return state.SkipWithError("no GPU");
  const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(double(state.range(0)) / 2)));
  const bool camera_moves = state.range(1) != 0;

  model::Domain color;
  color.name = "Color";
  color.format = model::CanvasFormat::ByteColor;
  model::CanvasLayer layer;
  layer.resolution = {1024, 1024};
  layer.domain_storages.push_back(model::DomainStorage::disabled());
  auto canvas = model::allocate_canvas(model::CanvasFormat::ByteColor, 1024, 1024);
  if (!canvas) return state.SkipWithError("no canvas");
  layer.domain_storages.push_back(model::DomainStorage::canvas({std::move(*canvas)}));
  EditorState editor = testing::one_layer_viewport_scene({color}, std::move(layer));
  editor.model.texture_sets[0].display_mode = model::TextureSetDisplayMode::CpuDeferred;
  editor.model.surfaces.surfaces[0] = sheet(side);
  editor.model.surfaces.surfaces[0].texture_set_idx = 0;
  editor.model.surfaces.active_surface_idx = 0;
  model::Camera& camera = editor.model.layout.panels[0].camera_3d.camera;
  camera.projection = model::ProjectionType::orthographic(2.2f);
  camera.position = {0, 0, 5};
  camera.forward = {0, 0, -1};
  camera.up = {0, 1, 0};
  camera.near = 0.1f;
  camera.far = 10.0f;
  reset_document_runtime(editor);
  sync_panel_view_states(editor.model.layout, editor.panel_view_states);
  PanelViewState& view = editor.panel_view_states[0];
  view.resize(1842 * 256, 1080 * 256, 1.0f);
  view.init_dirty_rects();

  DisplayBlitHooks hooks;  // as the frame runs it
  hooks.defer_resample = true;
  hooks.defer_tool_blit = true;
  const auto settle = [&] {
    double longest = 0;
    for (int frame = 0; frame < 8; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      const bool changed = render_display_blit(editor, *gpu, hooks);
      resample_pending_display_material(editor);
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (!changed) break;
    }
    return longest;
  };
  settle();  // the first blit makes the buffers, pipelines and targets

  float step = 0.01f;
  for (auto _ : state) {
    if (camera_moves) {
      step = -step;
      camera.position[0] += step;
      view.reset_dirty_rects();
    } else {
      model::add_dirty_rect(view.dirty->resample_rects, view.whole_rect());
      view.dirty->tool_blit_pending = true;
    }
    state.SetIterationTime(settle());
  }
}
BENCHMARK(BM_FrameDisplayBlit)
    ->ArgsProduct({{20'000, 2'000'000}, {1, 0}})
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// The panel's scene passes of one 1842 x 1080 frame over a sheet of range(0) triangles on the
// headless device, submitted and waited for: with the camera moving each frame (range(1) = 1)
// or still (0), as in a frame that only the interface or a layer edit asked for.
void BM_SceneFrame(benchmark::State& state) {
  std::shared_ptr<GpuContext> context = bench_gpu_context();
  if (!context) return state.SkipWithError("no GPU");
  auto held = context->try_write();
  if (!held || !(*held)->has_value()) return state.SkipWithError("no GPU");
  GpuResources& gpu = ***held;
  const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(double(state.range(0)) / 2)));
  const bool camera_moves = state.range(1) != 0;

  model::Domain color;
  color.name = "Color";
  color.format = model::CanvasFormat::ByteColor;
  model::CanvasLayer layer;
  layer.resolution = {1024, 1024};
  layer.domain_storages.push_back(model::DomainStorage::disabled());
  auto canvas = model::allocate_canvas(model::CanvasFormat::ByteColor, 1024, 1024);
  if (!canvas) return state.SkipWithError("no canvas");
  layer.domain_storages.push_back(model::DomainStorage::canvas({std::move(*canvas)}));
  EditorState editor = testing::one_layer_viewport_scene({color}, std::move(layer));
  editor.model.texture_sets[0].display_mode = model::TextureSetDisplayMode::CpuDeferred;
  editor.model.surfaces.surfaces[0] = sheet(side);
  editor.model.surfaces.surfaces[0].texture_set_idx = 0;
  model::Camera& camera = editor.model.layout.panels[0].camera_3d.camera;
  camera.projection = model::ProjectionType::orthographic(2.2f);
  camera.position = {0, 0, 5};
  camera.forward = {0, 0, -1};
  camera.up = {0, 1, 0};
  camera.near = 0.1f;
  camera.far = 10.0f;
  reset_document_runtime(editor);
  sync_panel_view_states(editor.model.layout, editor.panel_view_states);
  PanelViewState& view = editor.panel_view_states[0];
  view.resize(1842 * 256, 1080 * 256, 1.0f);
  view.init_dirty_rects();
  view.blit_camera = camera;

  RendererOptions options;
  options.brdf_size = 16;
  options.brdf_sample_count = 16;
  WebGpuViewport viewport(options);
  const webgpu::Buffer fence = webgpu::create_buffer(gpu.device(), "bench::fence", WGPUBufferUsage_CopySrc, 4);
  const auto frame = [&] {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "bench::scene");
    viewport.begin_frame(gpu, encoder);
    sync_viewport_gpu_resources(editor, viewport);
    prepare_scene_panel(editor, viewport.renderer(), gpu, encoder, 0, false);
    gpu.staging_belt().finish();
    webgpu::submit(gpu.queue(), encoder);
    // A read-back waits until everything submitted before it has run.
    benchmark::DoNotOptimize(webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), fence.get(), 0, 4));
    gpu.staging_belt().recall();
  };
  // The preparation's progress lines would bury the report: hide them while it runs.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (int i = 0; i < 3; ++i) frame();  // makes the targets, buffers and pipelines

  float step = 0.01f;
  for (auto _ : state) {
    if (camera_moves) {
      step = -step;
      view.blit_camera.position[0] += step;
    }
    frame();
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
}
BENCHMARK(BM_SceneFrame)
    ->ArgsProduct({{20'000, 2'000'000}, {1, 0}})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
