// Time to build the demo document from the generated built-in files, as start-up does it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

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

}  // namespace
