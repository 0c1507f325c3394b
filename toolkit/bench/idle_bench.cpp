// CPU time of one application-driver frame over the test delegate's view: with nothing
// changing (the frame the loop runs before it waits for input) and with the pointer moving
// between two controls. "redraws" is redraw requests per frame: each would be a GPU
// submission.
#include <benchmark/benchmark.h>

#include "../tests/driver_harness.h"

namespace orvel {
namespace {

void report(benchmark::State& state, test::Harness& h, int redraws_before) {
  state.counters["redraws"] = benchmark::Counter(static_cast<double>(h.platform.redraws - redraws_before),
                                                 benchmark::Counter::kAvgIterations);
  state.counters["wants_frames"] = h.driver->wants_frames() ? 1 : 0;
}

void BM_IdleFrame(benchmark::State& state) {
  test::Harness h;
  h.size(1280, 800);
  h.settle();
  const int before = h.platform.redraws;
  for (auto _ : state) h.frame();
  report(state, h, before);
}
BENCHMARK(BM_IdleFrame)->MeasureProcessCPUTime()->UseRealTime();

void BM_HoverFrame(benchmark::State& state) {
  test::Harness h;
  h.size(1280, 800);
  h.settle();
  // Between the "open" and "send" buttons: every frame the hover target changes.
  const float xs[] = {120, 200};
  int i = 0;
  const int before = h.platform.redraws;
  for (auto _ : state) {
    h.pointer(xs[i ^= 1], 16, PointerPhase::Hover);
    h.frame();
  }
  report(state, h, before);
}
BENCHMARK(BM_HoverFrame)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace orvel
