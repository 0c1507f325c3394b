#include <benchmark/benchmark.h>

#include <string>

#include "base/siphash.h"

// Node identifiers hash one identity string per node and frame.
static void BM_SipHash13(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(orvel::siphash13(input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SipHash13)->Arg(16)->Arg(64)->Arg(1024);
