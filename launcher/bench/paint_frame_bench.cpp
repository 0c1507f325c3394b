// Frames of the main window as the program renders them, on the demo document at 1920 x 1080
// on the headless device: a painting frame (one drag sample of a brush stroke across the
// model, its dabs, waited for on the brush worker so that the frame shows them, the panel's
// redraw, the window's composition) beside a frame that redraws the whole view (the camera
// moved by the wheel), a frame only the interface asked for, and one in which nothing shown
// changed. Wall time; the brush worker paints on the pool.
// Each frame ends with a wait for the device, so that its GPU work is counted. Goal: a
// painting frame at most 0.35 of the whole redraw.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/state/tool/pending_paint.h"
#include "headless_editor_window.h"

namespace {

using orvel::PointerPhase;
using orvel::testing::HeadlessEditorWindow;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

// The program's progress lines would bury the report: hidden while `run` runs.
template <class F>
void quietly(F&& run) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  run();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
}

HeadlessEditorWindow* window() {
  static HeadlessEditorWindow* made = [] {
    auto* w = new HeadlessEditorWindow();
    char cache[] = "/tmp/orvel-paint-frame-bench-XXXXXX";
    if (mkdtemp(cache)) setenv("XDG_CACHE_HOME", cache, 1);
    bool opened = false;
    quietly([&] {
      opened = w->open(kWidth, kHeight);
      // Until the demo is shown and the panels have settled.
      if (opened)
        for (int i = 0; i < 30; ++i) {
          w->frame(100);
          w->wait_for_device();
        }
    });
    if (!opened) std::fprintf(stderr, "paint frame bench: %s\n", w->error.c_str());
    return opened ? w : nullptr;
  }();
  return made;
}

// A point on the model: the panel's middle, where the demo is framed, moved along a line.
std::array<float, 2> stroke_point(const std::array<float, 4>& panel, int i) {
  const int k = i % 80;
  const float t = static_cast<float>(k < 40 ? k : 80 - k) / 40.0f;  // there and back
  return {panel[0] + panel[2] * (0.42f + 0.16f * t), panel[1] + panel[3] * 0.5f};
}

void BM_PaintingFrame(benchmark::State& state) {
  HeadlessEditorWindow* w = window();
  if (!w) return state.SkipWithError("no device or no demo files");
  const std::array<float, 4> panel = w->scene_panel_rect();
  if (panel[2] <= 0) return state.SkipWithError("no viewport panel");
  int i = 0;
  const std::size_t undo_before = w->editor().history.undo.size();
  quietly([&] {
    auto [x, y] = stroke_point(panel, i++);
    w->pointer(x, y, PointerPhase::Hover);
    w->frame();
    w->pointer(x, y, PointerPhase::Down);
    w->frame();
    w->wait_for_device();
    for (auto _ : state) {
      const std::array<float, 2> at = stroke_point(panel, i++);
      x = at[0];
      y = at[1];
      w->pointer(x, y, PointerPhase::Drag);
      // The frame shows the sample's own dabs: the brush worker is waited for before it
      // uploads the finished tiles, as a frame that skipped a slow worker's tiles would be
      // cheaper than what the user sees.
      w->frame(16, [] { orvel::pending_layer_paint().wait_idle(); });
      w->wait_for_device();
    }
    w->pointer(x, y, PointerPhase::Up);
    w->frame();
    orvel::pending_layer_paint().wait_idle();
    w->frame();
    w->wait_for_device();
  });
  // 1 when the stroke was taken as one (its undo step filed): the frames painted.
  state.counters["strokes"] = static_cast<double>(w->editor().history.undo.size() - undo_before);
}
BENCHMARK(BM_PaintingFrame)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

void BM_WholeViewFrame(benchmark::State& state) {
  HeadlessEditorWindow* w = window();
  if (!w) return state.SkipWithError("no device or no demo files");
  const std::array<float, 4> panel = w->scene_panel_rect();
  if (panel[2] <= 0) return state.SkipWithError("no viewport panel");
  int i = 0;
  quietly([&] {
    for (auto _ : state) {
      // In and out again: the view stays near the demo's framing.
      w->wheel(panel[0] + panel[2] / 2, panel[1] + panel[3] / 2, (i++ % 2) ? -1.0f : 1.0f);
      w->frame();
      w->wait_for_device();
    }
  });
}
BENCHMARK(BM_WholeViewFrame)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// The share of the window the frames drew again, as a counter of the row.
void count_redrawn(benchmark::State& state, HeadlessEditorWindow& w, double& redrawn) {
  redrawn += double(w.driver->renderer.last_frame.redrawn_pixels) / (double(kWidth) * kHeight);
  state.counters["redrawn"] = benchmark::Counter(redrawn, benchmark::Counter::kAvgIterations);
}

// A frame that only the interface asked for (the pointer moved over the panel, nothing of the
// scene changed), as most frames of ordinary input are.
void BM_InterfaceFrame(benchmark::State& state) {
  HeadlessEditorWindow* w = window();
  if (!w) return state.SkipWithError("no device or no demo files");
  const std::array<float, 4> panel = w->scene_panel_rect();
  if (panel[2] <= 0) return state.SkipWithError("no viewport panel");
  int i = 0;
  double redrawn = 0;
  quietly([&] {
    for (auto _ : state) {
      w->pointer(panel[0] + panel[2] * (0.1f + 0.01f * float(i++ % 2)), panel[1] + panel[3] * 0.1f,
                 PointerPhase::Hover);
      w->platform->redraw_requested = true;
      w->frame();
      w->wait_for_device();
      count_redrawn(state, *w, redrawn);
    }
  });
}
BENCHMARK(BM_InterfaceFrame)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// A frame asked for when nothing the user sees changed (the window exposed, a message that
// changed nothing shown).
void BM_UnchangedFrame(benchmark::State& state) {
  HeadlessEditorWindow* w = window();
  if (!w) return state.SkipWithError("no device or no demo files");
  double redrawn = 0;
  quietly([&] {
    w->frame();
    w->wait_for_device();
    for (auto _ : state) {
      w->platform->redraw_requested = true;
      w->frame();
      w->wait_for_device();
      count_redrawn(state, *w, redrawn);
    }
  });
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

}  // namespace
