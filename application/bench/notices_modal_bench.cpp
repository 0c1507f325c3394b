#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "application/about_view.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/paged_text.h"
#include "toolkit/view_test_kit.h"

namespace {

// The notices panel with the text as one wrapping TextElement, as the modal showed it before it
// was shaped by page.
struct WholeTextNotices : orvel::WidgetOf<WholeTextNotices> {
  std::optional<orvel::WidgetOptions> options(orvel::AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<orvel::Node>> build_children(orvel::AppDelegate*, const orvel::NodeAddress&) override {
    orvel::Node panel = orvel::open_source_notices_panel();
    auto text = std::make_unique<orvel::TextElement>(orvel::open_source_notices());
    text->v_align = 1;
    text->flags = orvel::TextElement::kWrap;
    text->text_style = 2;
    text->color = orvel::ColorRef::text_role(2);
    panel.children.at(0).children.at(0).widget = std::move(text);
    std::vector<orvel::Node> out;
    out.push_back(std::move(panel));
    return out;
  }
};

// Opening the notices modal over an empty window: each iteration adds a fresh
// "oss_license_modal" layer, and one frame builds it, shapes what the panel shows and lays it
// out (and paints, without a GPU); then the layer is taken away again.
template <class View>
void open_modal(benchmark::State& state) {
  orvel::testkit::ViewHarness harness(std::make_unique<orvel::PaddingSpacer>(), 1280, 800);
  const orvel::Layer declared(std::string(orvel::kNoticesLayerName), std::make_unique<View>());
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
  const orvel::Node* text = harness.find_widget<orvel::PagedTextElement>();
  if (!text) text = harness.find_widget<orvel::TextElement>();
  if (text == nullptr || text->size[1] <= 600 * 256) state.SkipWithError("the notices text was not laid out");
  if (text != nullptr) state.counters["text_height_px"] = text->size[1] / 256.0;
  state.counters["text_bytes"] = static_cast<double>(orvel::open_source_notices().size());
}

// The modal as the program opens it: the text shaped by page.
void BM_OpenNoticesModal(benchmark::State& state) { open_modal<orvel::OpenSourceNoticesView>(state); }
BENCHMARK(BM_OpenNoticesModal)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same modal with the whole text shaped in its first frame.
void BM_OpenNoticesModalWholeText(benchmark::State& state) { open_modal<WholeTextNotices>(state); }
BENCHMARK(BM_OpenNoticesModalWholeText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// A rebuild while the modal stays open (as after any accepted message): the text keeps its
// shaped pages when its width does not change.
void BM_RebuildWithNoticesModalOpen(benchmark::State& state) {
  orvel::testkit::ViewHarness harness(std::make_unique<orvel::PaddingSpacer>(), 1280, 800);
  harness.layers().push_back(orvel::instantiate_layer(
      orvel::Layer(std::string(orvel::kNoticesLayerName), std::make_unique<orvel::OpenSourceNoticesView>())));
  harness.frame();
  for (auto _ : state) harness.rebuild();
}
BENCHMARK(BM_RebuildWithNoticesModalOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
