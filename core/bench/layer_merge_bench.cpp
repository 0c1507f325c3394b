// Merging one 2048 x 2048 FloatColor layer into another through a ByteChannel mask canvas,
// in texels per second, per blend mode family (Mix is source-over, Multiply the separable
// formula).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/state/layer_merge.h"

namespace orvel {
namespace {

// Builds two synthetic layers, each with a colour canvas and a mask, and times merge_layer_pair on
// them. The layers are made once before the loop, so an iteration covers the merge and the freeing
// of its result but not the filling of the pages.
constexpr std::int32_t kSide = 2048;

model::CanvasLayer float_layer(const model::Model& m, float seed, bool mask) {
  model::CanvasLayer layer;
  layer.resolution = {kSide, kSide};
  layer.blend_factor = 0.8f;
  layer.domain_storages.resize(m.domains.domain_count());
  auto colour = *model::allocate_float_color_pages(kSide, kSide, {0, 0, 0, 0});
  std::uint64_t i = 0;
  for (auto& page : colour.pages) {
    for (auto& t : page) {
      // The multiplier is odd, so the low ten bits take all 1024 values in every 1024 texels;
      // texel 1 gives 433, so v is about 0.423.
      const float v = static_cast<float>((i++ * 2654435761u) & 1023) / 1023.0f;
      t = {v * seed, v * 0.5f, 1.0f - v, v};
    }
  }
  layer.domain_storages[1] = model::DomainStorage::canvas(model::CanvasStorage{std::move(colour)});
  if (mask) {
    auto bytes = *model::allocate_byte_channel_pages(kSide, kSide, 0);
    std::uint8_t n = 0;
    for (auto& page : bytes.pages) {
      // The byte wraps at 256: the seventh texel gets 259 - 256 = 3, and 256 texels in a row cover
      // every mask value.
      for (auto& b : page) b = n += 37;
    }
    layer.domain_storages[0] = model::DomainStorage::canvas(model::CanvasStorage{std::move(bytes)});
  }
  return layer;
}

void BM_MergeFloatColorLayers(benchmark::State& state) {
  model::Model m = model::new_document_model();
  // float_layer sizes its storages from the domain count and fills slot 1, so the domain is set
  // before either layer is built.
  m.domains.custom.assign(1, model::new_domain("Color", model::CanvasFormat::FloatColor, model::DomainUsage::Color));
  const model::CanvasLayer lower = float_layer(m, 0.25f, true);
  model::CanvasLayer upper = float_layer(m, 0.75f, true);
  upper.blend_mode = static_cast<model::BlendMode>(state.range(0));
  for (auto _ : state) {
    model::CanvasLayer merged = merge_layer_pair(lower, upper, m.domains);
    benchmark::DoNotOptimize(merged);
    if (merged.domain_storages[1].canvas_storage() == nullptr) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kSide} * kSide);
  state.SetLabel(upper.blend_mode == model::BlendMode::Mix ? "Mix" : "Multiply");
}
BENCHMARK(BM_MergeFloatColorLayers)
    ->Arg(static_cast<int>(model::BlendMode::Mix))
    ->Arg(static_cast<int>(model::BlendMode::Multiply))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvel
