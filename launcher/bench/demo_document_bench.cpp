// Time to build the demo document from the generated built-in files, as start-up does it, and
// what asking whether it is unsaved costs (the title, the close, the document inspector ask).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/document/document_controller.h"
#include "core/state/editor_state.h"
#include "launcher/demo_document.h"
#include "product/product.h"

namespace {

namespace fs = std::filesystem;

std::optional<orvel::PersistentFile> generated(const std::string& name) {
  const fs::path path = fs::path(ORVEL_BUILTIN_ASSET_DIR) / name;
  if (!fs::exists(path)) return std::nullopt;
  return orvel::PersistentFile::file_system(path);
}

void BM_BuildDemoDocument(benchmark::State& state) {
  static const bool ready = [] {
    orvel::set_product(orvel::orvel_product());
    char cache[] = "/tmp/orvel-demo-bench-XXXXXX";
    if (mkdtemp(cache)) setenv("XDG_CACHE_HOME", cache, 1);  // history records go here
    return true;
  }();
  (void)ready;
  if (!generated("demo/mesh.glb")) {
    state.SkipWithError("the built-in assets were not generated");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = std::make_unique<orvel::EditorState>(std::string(orvel::product().document_extension),
                                                       std::make_shared<orvel::NotificationCenter>());
    state.ResumeTiming();
    orvel::build_demo_document(*editor, &generated, {});
    benchmark::DoNotOptimize(editor->model.texture_sets.size());
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildDemoDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The unsaved check on the demo document (arg 0) and on it with its surfaces repeated to
// 100 (arg 100): the saved fields encoded and compared with those of the last save.
void BM_UnsavedCheck(benchmark::State& state) {
  static std::unique_ptr<orvel::EditorState> editor = [] {
    orvel::set_product(orvel::orvel_product());
    char cache[] = "/tmp/orvel-demo-bench-XXXXXX";
    if (mkdtemp(cache)) setenv("XDG_CACHE_HOME", cache, 1);
    auto built = std::make_unique<orvel::EditorState>(std::string(orvel::product().document_extension),
                                                      std::make_shared<orvel::NotificationCenter>());
    if (generated("demo/mesh.glb")) orvel::build_demo_document(*built, &generated, {});
    return built;
  }();
  if (editor->model.surfaces.surfaces.empty()) {
    state.SkipWithError("the built-in assets were not generated");
    return;
  }
  orvel::model::Model model = editor->model;
  const auto target = static_cast<std::size_t>(state.range(0));
  auto& surfaces = model.surfaces.surfaces;
  for (std::size_t i = 0; surfaces.size() < target; ++i) surfaces.push_back(surfaces[i]);
  orvel::DocumentController& controller = *editor->document_controller;
  controller.saved_fields = orvel::saved_field_bytes(model);
  for (auto _ : state) benchmark::DoNotOptimize(orvel::has_unsaved_changes(controller, model, editor->history));
  state.counters["surfaces"] = static_cast<double>(surfaces.size());
  state.counters["field_bytes"] = static_cast<double>(orvel::saved_field_bytes(model).size());
}
BENCHMARK(BM_UnsavedCheck)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
