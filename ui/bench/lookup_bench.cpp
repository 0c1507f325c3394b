/*
 * Measures translation lookups across three catalogues. The keys are gathered once before timing,
 * and each iteration then looks up all of them, so only the lookups are measured.
 */
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "application/catalogue_tables.h"
#include "application/translation.h"
#include "ui/ui_text.h"

namespace {

using orvel::CatalogueLocale;
using Lookup = std::optional<std::string_view> (*)(std::string_view, std::string_view);

// Every key of the three catalogues, each looked up in its own catalogue under "zh"; most
// fall back to "en" until the translations are complete.
void BM_LookupEveryKeyUnderZh(benchmark::State& state) {
  struct Keys {
    Lookup lookup;
    std::vector<std::string_view> keys;
  };
  std::vector<Keys> catalogues;
  // Pairs each lookup with the tables that supply its keys, so no key is tried in a foreign
  // catalogue.
  const std::pair<Lookup, std::span<const CatalogueLocale> (*)()> sources[] = {
      {orvel::translate_key, orvel::core_catalogue_tables},
      {orvel::ui_catalogue_try_translate, orvel::ui_catalogue_tables},
      {orvel::application_catalogue_try_translate, orvel::application_catalogue_tables},
  };
  std::size_t total = 0;
  for (const auto& [lookup, tables] : sources) {
    // This reference is good only within the current pass, since the next emplace_back may move
    // the elements.
    Keys& keys = catalogues.emplace_back(Keys{lookup, {}});
    for (const auto& entry : tables().front().entries) keys.keys.push_back(entry.key);  // "en"
    total += keys.keys.size();
  }
  for (auto _ : state) {
    for (const Keys& catalogue : catalogues) {
      for (const std::string_view key : catalogue.keys) benchmark::DoNotOptimize(catalogue.lookup("zh", key));
    }
  }
  // One item is one key lookup, so the rate doesn't depend on catalogue size alone.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["keys"] = static_cast<double>(total);
}
BENCHMARK(BM_LookupEveryKeyUnderZh);

}  // namespace
