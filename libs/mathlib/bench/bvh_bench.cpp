#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "mathlib/bvh.h"

namespace orvel {
namespace {

struct Mesh {
  std::vector<Vec3> positions;
  std::vector<uint32_t> indices;
};

// A wavy height field of 2 x 707 x 707 (about one million) triangles over [0, 1]^2.
const Mesh& million_triangles() {
  static const Mesh mesh = [] {
    constexpr uint32_t n = 707;
    Mesh m;
    for (uint32_t y = 0; y <= n; ++y)
      for (uint32_t x = 0; x <= n; ++x) {
        float u = float(x) / n, v = float(y) / n;
        m.positions.push_back({u, v, 0.05f * std::sin(20 * u) * std::cos(17 * v)});
      }
    auto id = [](uint32_t x, uint32_t y) { return y * (n + 1) + x; };
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x) {
        m.indices.insert(m.indices.end(), {id(x, y), id(x + 1, y), id(x + 1, y + 1)});
        m.indices.insert(m.indices.end(), {id(x, y), id(x + 1, y + 1), id(x, y + 1)});
      }
    return m;
  }();
  return mesh;
}

void BM_BvhBuild(benchmark::State& state) {
  const Mesh& m = million_triangles();
  for (auto _ : state) {
    BvhArrays bvh = Bvh::build(m.positions, m.indices);
    benchmark::DoNotOptimize(bvh.nodes.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.indices.size() / 3));
}
BENCHMARK(BM_BvhBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BvhRaycastNearest(benchmark::State& state) {
  const Mesh& m = million_triangles();
  static const BvhArrays bvh = Bvh::build(m.positions, m.indices);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> where(0.0f, 1.0f), tilt(-0.3f, 0.3f);
  std::vector<std::pair<Vec3, Vec3>> rays;
  for (int i = 0; i < 4096; ++i)
    rays.push_back({{where(rng), where(rng), 1}, {tilt(rng), tilt(rng), -1}});
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto& [o, d] = rays[i++ & 4095];
    hits +=
        Bvh::raycast_nearest(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, o, d).has_value();
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BvhRaycastNearest);

void BM_BvhQuerySphere(benchmark::State& state) {
  const Mesh& m = million_triangles();
  static const BvhArrays bvh = Bvh::build(m.positions, m.indices);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> where(0.0f, 1.0f);
  size_t found = 0;
  for (auto _ : state) {
    Vec3 c{where(rng), where(rng), 0};
    found +=
        Bvh::query_sphere(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, c, 0.01f).size();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BvhQuerySphere);

}  // namespace
}  // namespace orvel
