// One frame of the main window for a populated editor: the root view rebuilds the whole
// tree, the driver lays it out and paints it (no GPU). Time per iteration is per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/state/tool/builtin_presets.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/tool_preset.h"
#include "support/editor_state_builder.h"
#include "toolkit/view_test_kit.h"
#include "ui/root_view.h"

namespace orvel {
namespace {

// Three surfaces over two texture sets of eight layers, a history, notifications and the
// touch shortcuts on the left of a fixed layer inspector.
EditorState populated_state(bool inspector_open) {
  std::vector<model::CanvasLayer> layers;
  for (int i = 0; i < 8; ++i) layers.push_back(uitest::canvas_layer("Layer " + std::to_string(i), 2048, 2048));
  std::vector<std::string> steps;
  for (int i = 0; i < 20; ++i) steps.push_back("Stroke " + std::to_string(i));
  return uitest::EditorStateBuilder()
      .surface("Body", 0)
      .surface("Head", 1)
      .surface("Props", 1)
      .texture_set(layers, 3)
      .texture_set(layers, 0)
      .undo_steps(steps)
      .redo_steps({"Fill"})
      .with([inspector_open](EditorState& s) {
        s.notifications = std::make_shared<NotificationCenter>();
        for (int i = 0; i < 4; ++i) s.notifications->notify_info("Saved copy " + std::to_string(i));
        s.tool_presets = builtin_brush_presets([](std::string_view key) { return std::string(key); });
        s.open_inspector = inspector_open ? 1 : EditorState::kNoInspector;
        s.asset_manager->browser_open = inspector_open;
        auto held = s.settings->borrow_mut();
        held->interface.fixed_inspector.value = settings::FixedInspector::Scene;
        held->interface.show_touch_shortcuts.value = true;
        held->interface.show_touch_to_paint_toggle.value = true;
      })
      .build();
}

// Argument 0: inspector strip, no dock; 1: layer inspector open and the asset browser docked.
void BM_MainWindowFrame(benchmark::State& state) {
  uitest::EditorApp app(populated_state(state.range(0) != 0));
  testkit::ViewHarness harness(std::make_unique<RootView>(), 1600, 1000);
  harness.app = &app;
  harness.rebuild();
  for (auto _ : state) harness.rebuild();
  state.SetLabel(state.range(0) ? "inspector open, asset dock" : "inspector strip");
}
BENCHMARK(BM_MainWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The tool inspector open over the active tool of variant `range(0)` on its Settings tab:
// the page reads the tool under its lock and rebuilds its sections every frame.
void BM_ToolInspectorFrame(benchmark::State& state) {
  EditorState editor = populated_state(false);
  editor.open_inspector = 0;
  editor.tool_inspector_tab = 1;
  editor.selected_tool = make_shared_tool_preset(make_tool_state(static_cast<ToolVariant>(state.range(0))), "tool");
  uitest::EditorApp app(std::move(editor));
  testkit::ViewHarness harness(std::make_unique<RootView>(), 1600, 1000);
  harness.app = &app;
  harness.rebuild();
  for (auto _ : state) harness.rebuild();
}
BENCHMARK(BM_ToolInspectorFrame)
    ->Arg(static_cast<int>(ToolVariant::PaintBrush))
    ->Arg(static_cast<int>(ToolVariant::Gradient))
    ->Arg(static_cast<int>(ToolVariant::TriangleSelection))
    ->Arg(static_cast<int>(ToolVariant::SmudgeBrush))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvel
