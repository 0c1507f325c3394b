// Blends two 4096 x 4096 layers of premultiplied float texels in each mode (the argument is the
// mode byte) and reports texels per second, beside the memory floor of the same traffic: both
// layers read, one written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mathlib/blend.h"

namespace orvel {
namespace {

constexpr std::size_t kSide = 4096;
constexpr std::size_t kTexels = kSide * kSide;

struct Layers {
  std::vector<Rgba> below, above, out;
  Layers() : below(kTexels), above(kTexels), out(kTexels) {
    std::uint32_t state = 1;
    auto next = [&]() {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / static_cast<float>(1 << 24);
    };
    for (std::size_t i = 0; i < kTexels; ++i) {
      float a = next(), b = next();
      below[i] = {next() * a, next() * a, next() * a, a};
      above[i] = {next() * b, next() * b, next() * b, b};
    }
  }
};

Layers& layers() {
  static Layers l;
  return l;
}

void BM_BlendLayers(benchmark::State& state) {
  const auto mode = static_cast<std::uint8_t>(state.range(0));
  Layers& l = layers();
  for (auto _ : state) {
    blend_span<Rgba>(l.below, l.above, l.out, mode);
    benchmark::DoNotOptimize(l.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["texels_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(kTexels),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlendLayers)->DenseRange(0, 12)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: a sum of the two layers moves the same bytes as a blend and computes next to nothing.
void BM_TwoLayerFloor(benchmark::State& state) {
  Layers& l = layers();
  for (auto _ : state) {
    const float* __restrict b = &l.below[0].r;
    const float* __restrict a = &l.above[0].r;
    float* __restrict o = &l.out[0].r;
    for (std::size_t i = 0; i < kTexels * 4; ++i) o[i] = b[i] + a[i];
    benchmark::DoNotOptimize(l.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["texels_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(kTexels),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TwoLayerFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvel
