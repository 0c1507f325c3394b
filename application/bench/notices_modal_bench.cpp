#include <benchmark/benchmark.h>

#include <memory>

#include "application/about_view.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/view_test_kit.h"

namespace {

// Opening the notices modal over an empty window: each iteration adds a fresh
// "oss_license_modal" layer, and one frame builds it, shapes and wraps the whole notices
// text and lays it out (and paints, without a GPU); then the layer is taken away again.
void BM_OpenNoticesModal(benchmark::State& state) {
  orvel::testkit::ViewHarness harness(std::make_unique<orvel::PaddingSpacer>(), 1280, 800);
  const orvel::Layer declared(std::string(orvel::kNoticesLayerName),
                              std::make_unique<orvel::OpenSourceNoticesView>());
  for (auto _ : state) {
    harness.layers().push_back(orvel::instantiate_layer(declared));
    harness.frame();
    benchmark::DoNotOptimize(harness.layers().back().root.get());
    state.PauseTiming();
    harness.layers().pop_back();
    harness.frame();
    state.ResumeTiming();
  }
  harness.layers().push_back(orvel::instantiate_layer(declared));
  harness.frame();
  const orvel::Node* text = harness.find_widget<orvel::TextElement>();
  if (text == nullptr || text->size[1] <= 600 * 256) state.SkipWithError("the notices text was not laid out");
  if (text != nullptr) state.counters["text_height_px"] = text->size[1] / 256.0;
  state.counters["text_bytes"] = static_cast<double>(orvel::open_source_notices().size());
}
BENCHMARK(BM_OpenNoticesModal)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// A rebuild while the modal stays open (as after any accepted message): the text keeps its
// layout when its width does not change.
void BM_RebuildWithNoticesModalOpen(benchmark::State& state) {
  orvel::testkit::ViewHarness harness(std::make_unique<orvel::PaddingSpacer>(), 1280, 800);
  harness.layers().push_back(orvel::instantiate_layer(
      orvel::Layer(std::string(orvel::kNoticesLayerName), std::make_unique<orvel::OpenSourceNoticesView>())));
  harness.frame();
  for (auto _ : state) harness.rebuild();
}
BENCHMARK(BM_RebuildWithNoticesModalOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
