// The asset browser is rebuilt every frame while it is shown, matching the query against
// every asset and sorting the matches; these show what a frame of it costs for a large library.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/channel.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "support/editor_state_builder.h"
#include "ui/asset_browser.h"

namespace orvel {
namespace {

const char* const kWords[] = {"stone", "wood", "metal", "fabric", "leather", "rust", "moss", "paint"};

// Builds a repeatable library whose names differ by their index. Entry 72, for example, is
// "materials/stone/set_1/wood_rough_72.png": 72 % 8 picks stone, 72 / 64 gives set 1 and (72 / 8)
// % 8 picks wood.
std::vector<AssetEntry> library(std::size_t count) {
  std::vector<AssetEntry> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = std::string("materials/") + kWords[i % 8] + "/set_" + std::to_string(i / 64) + "/" +
                       kWords[(i / 8) % 8] + "_rough_" + std::to_string(i) + ".png";
    out.push_back(AssetEntry{std::move(name), i + 1, AssetKind::ColorImage});
  }
  return out;
}

// Owns the far ends of both thumbnail channels next to the state that uses them. The channels are
// declared first because the state's initialiser takes its ends from them.
struct BrowserState {
  std::pair<Sender<ThumbnailRequest>, Receiver<ThumbnailRequest>> requests = make_channel<ThumbnailRequest>();
  std::pair<Sender<ThumbnailResult>, Receiver<ThumbnailResult>> results = make_channel<ThumbnailResult>();
  EditorState state;

  BrowserState(std::size_t count, std::string query)
      : state(uitest::EditorStateBuilder()
                  .with([&](EditorState& e) {
                    e.asset_manager->thumbnails = AssetThumbnails(requests.first, std::move(results.second));
                    e.asset_manager->directories.push_back(
                        AssetDirectory{AssetDirectory::Loaded(library(count)), "Library",
                                       std::make_shared<const std::filesystem::path>("/library")});
                    e.asset_manager->search_query = std::move(query);
                  })
                  .build()) {}
};

// Yields no output for any asset, so the benchmark covers tiles that can't be clicked.
AssetPickCallback pick_nothing() {
  return std::make_shared<const std::function<std::optional<FrameOutput>(const AssetEntry&)>>(
      [](const AssetEntry&) -> std::optional<FrameOutput> { return std::nullopt; });
}

// Steady state: every thumbnail was asked for in an earlier frame and is still loading.
void build(benchmark::State& run, const char* query) {
  BrowserState browser(static_cast<std::size_t>(run.range(0)), query);
  const AssetPickCallback pick = pick_nothing();
  // This untimed build sends the first thumbnail requests, keeping their cost out of the loop. The
  // arguments ask for two cells per column, sideways scrolling and a close button.
  benchmark::DoNotOptimize(build_asset_browser(browser.state, 2, false, true, pick));
  for (auto _ : run) benchmark::DoNotOptimize(build_asset_browser(browser.state, 2, false, true, pick));
  // Counts assets rather than frames, so rates can be compared across library sizes.
  run.SetItemsProcessed(run.iterations() * run.range(0));
}

// An empty query matches every asset with score 0, so nothing is filtered out.
void BM_AssetBrowserBuildAll(benchmark::State& run) { build(run, ""); }
// The query has no separator and relies on subsequence matching: it finds names with "stone" as
// folder or file word, since "rough" follows later.
void BM_AssetBrowserBuildQuery(benchmark::State& run) { build(run, "stonerough"); }

// Times the matcher alone over 1024 names, without building any nodes.
void BM_FuzzyMatch(benchmark::State& run) {
  const std::vector<AssetEntry> assets = library(1024);
  for (auto _ : run)
    for (const AssetEntry& a : assets) benchmark::DoNotOptimize(fuzzy_match_score("stonerough", a.name.view()));
  run.SetItemsProcessed(run.iterations() * 1024);
}

BENCHMARK(BM_AssetBrowserBuildAll)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssetBrowserBuildQuery)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FuzzyMatch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvel
