// Paints a form of 200 labelled rows (label and filled button each) with warm text caches:
// the per-frame cost of the paint pass over a typical inspector.
#include <benchmark/benchmark.h>

#include <string>

#include "toolkit/application_driver.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

// Times painting alone: the form is built, given its options, measured and arranged once, before
// the timed loop. This function copies each widget's options into its node, parent before
// children, and leaves a node as it is when its widget returns none. It runs before measure_tree
// so that layout sees those options.
void set_options(Node& node) {
  if (node.widget)
    if (auto o = node.widget->options(nullptr)) node.options = *o;
  for (Node& child : node.children) set_options(child);
}

void BM_PaintForm(benchmark::State& state) {
  auto resources = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, builtin_icon_fonts(), 1.0f);
  ThemeRecord record = dark_theme_record();
  write_theme_units(record, 1);
  const Theme theme(record);
  Node form = Node::flex();
  for (int i = 0; i < 200; ++i)
    form.push_child(labeled_row("Setting " + std::to_string(i), text_button("Value " + std::to_string(i), {})));
  set_options(form);
  measure_tree(form, 400 * 256, 8000 * 256, true, record.spacing_unit, nullptr, &theme, resources.get());
  arrange_tree(form, 0, 0, record.spacing_unit, nullptr, &theme, resources.get());
  std::size_t shapes = 0;
  for (auto _ : state) {
    // A new painter per iteration keeps shapes from piling up across frames, while the shared
    // resources carry their caches from one iteration to the next.
    Painter painter(resources.get());
    painter.theme = &theme;
    painter.scopes.push_back(0);
    painter.paint_layer(form);
    shapes = painter.frame.shapes.size();
    benchmark::DoNotOptimize(painter.frame.shapes.data());
  }
  state.counters["shapes"] = static_cast<double>(shapes);
}
BENCHMARK(BM_PaintForm)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvel
