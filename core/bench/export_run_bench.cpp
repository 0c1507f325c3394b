// One 2048 x 2048 RGBA export texture rendered from a stack of four ByteColor layers, each
// with its own layer mask, on one thread and on every thread of the pool. Reports texels per
// second (items_per_second); both runs must give the same image.

#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/model/export_run.h"

namespace orvel {
namespace {

// Builds one synthetic model and export texture on first use, then renders that same scene in task
// arenas of different widths. A one-thread render is kept as the reference, and each benchmark run
// compares its last image with it, so a speedup that changes the result shows up as an error
// instead of a figure. The scene is only read once built, which lets all renders share it.
constexpr std::int32_t kSide = 2048;
constexpr std::size_t kLayers = 4;

// Texel i of a canvas gets a value from its hash: no two layers alike, nothing constant.
void fill(model::CanvasStorage& canvas, std::uint32_t seed) {
  std::visit(
      [&](auto& data) {
        std::uint32_t i = 0;
        for (auto& page : data.pages) {
          for (auto& texel : page) {
            // The product wraps modulo 2^32, and i counts texels in page order, not row by row.
            // With seed 1, texel 1 of a colour canvas gets 0x9E3779B1 ^ 1 = 0x9E3779B0, that is
            // red 176, green 121, blue 55, alpha 158.
            const std::uint32_t v = (i++ * 2654435761u) ^ seed;
            using T = std::remove_cvref_t<decltype(texel)>;
            if constexpr (std::is_same_v<T, model::Rgba8Texel>) {
              texel = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
              texel = std::uint8_t(v >> 5);
            }
          }
        }
      },
      canvas.value);
}

struct ExportScene {
  model::Model model;
  model::ExportTexture texture;
};

// Built by the first caller and kept for the life of the process, so references into it stay
// valid.
const ExportScene& scene() {
  static const ExportScene* s = [] {
    auto* out = new ExportScene;
    model::Model& m = out->model;
    m.domains.custom.push_back(model::new_domain("Color", model::CanvasFormat::ByteColor, model::DomainUsage::Color));
    model::TextureSet set;
    set.name = "Body";
    set.reference_resolution = {kSide, kSide};
    for (std::size_t l = 0; l < kLayers; ++l) {
      model::CanvasLayer layer;
      layer.name = "Layer " + std::to_string(l);
      layer.resolution = {kSide, kSide};
      layer.blend_factor = 0.8f;
      auto mask = model::allocate_canvas(model::CanvasFormat::ByteChannel, kSide, kSide);
      auto color = model::allocate_canvas(model::CanvasFormat::ByteColor, kSide, kSide);
      fill(*mask, std::uint32_t(2 * l));
      fill(*color, std::uint32_t(2 * l + 1));
      // The order matters: the mask sits at index 0 and the colour canvas at index 1, the index
      // the export channels below name.
      layer.domain_storages = {model::DomainStorage::canvas(std::move(*mask)),
                               model::DomainStorage::canvas(std::move(*color))};
      set.layers.push_back(std::move(layer));
    }
    set.active_layer_idx = 0;
    m.texture_sets.push_back(std::move(set));

    model::ExportTexture& t = out->texture;
    t.name_format = "Color_Body";
    t.channel_policy = model::ChannelPolicty::RGBAChannels;
    t.active = true;
    for (std::size_t s = 0; s < 4; ++s) t.channels[s] = model::ExportChannel{1, s};
    return out;
  }();
  return *s;
}

std::optional<ExportImage> render_on(int threads) {
  const ExportScene& s = scene();
  std::optional<ExportImage> image;
  // The arena caps the parallelism of the work started inside it, and execute returns only when
  // the lambda is done, so writing to the local image by reference is sound.
  tbb::task_arena arena(threads);
  arena.execute([&] { image = render_export_texture(s.model, s.texture); });
  return image;
}

const std::vector<Vec4>& reference_pixels() {
  static const std::vector<Vec4> pixels = [] {
    auto image = render_on(1);
    if (!image) std::abort();
    return std::move(image->image.pixels);
  }();
  return pixels;
}

// Argument 0: every thread of the pool.
void BM_RenderExportTexture(benchmark::State& state) {
  const int threads = state.range(0) == 0 ? tbb::info::default_concurrency() : int(state.range(0));
  // Fetched before the loop so that the one-thread reference render does not fall into the timed
  // iterations.
  const std::vector<Vec4>& reference = reference_pixels();
  std::optional<ExportImage> image;
  for (auto _ : state) {
    image = render_on(threads);
    benchmark::DoNotOptimize(image);
  }
  // An exact comparison of floats, without tolerance: even a rounding difference from another
  // order of blending counts as a failure.
  if (!image || image->image.pixels != reference) state.SkipWithError("the image depends on the thread count");
  state.counters["threads"] = threads;
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_RenderExportTexture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvel
