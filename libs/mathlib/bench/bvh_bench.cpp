#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <map>
#include <random>
#include <thread>

#include "mathlib/bvh.h"

namespace orvel {
namespace {

struct Mesh {
  std::vector<Vec3> positions;
  std::vector<uint32_t> indices;
};

// A wavy height field over [0, 1]^2 of about `triangles` triangles (2 n^2 for an n x n grid).
const Mesh& height_field(int64_t triangles) {
  static std::map<int64_t, Mesh> meshes;
  auto [it, fresh] = meshes.try_emplace(triangles);
  if (!fresh) return it->second;
  const auto n = static_cast<uint32_t>(std::lround(std::sqrt(double(triangles) / 2)));
  Mesh& m = it->second;
  m.positions.reserve(size_t(n + 1) * (n + 1));
  for (uint32_t y = 0; y <= n; ++y)
    for (uint32_t x = 0; x <= n; ++x) {
      float u = float(x) / n, v = float(y) / n;
      m.positions.push_back({u, v, 0.05f * std::sin(20 * u) * std::cos(17 * v)});
    }
  auto id = [n](uint32_t x, uint32_t y) { return y * (n + 1) + x; };
  m.indices.reserve(size_t(n) * n * 6);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      m.indices.insert(m.indices.end(), {id(x, y), id(x + 1, y), id(x + 1, y + 1)});
      m.indices.insert(m.indices.end(), {id(x, y), id(x + 1, y + 1), id(x, y + 1)});
    }
  return m;
}

float box_area(const BvhNode& n) {
  const Vec3 d = n.max - n.min;
  return 2.0f * (d.x * d.y + d.y * d.z + d.z * d.x);
}

// Surface-area cost of a tree relative to its root: one per inner node visit, one per triangle
// test, each weighted by the node's area over the root's. Lower is a better tree.
double sah_cost(const BvhArrays& bvh) {
  if (bvh.nodes.empty()) return 0;
  const double root = box_area(bvh.nodes[0]);
  double cost = 0;
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    const BvhNode& n = bvh.nodes[stack.back()];
    stack.pop_back();
    if (n.count == 0) {
      cost += box_area(n) / root;
      stack.push_back(n.offset);
      stack.push_back(n.offset + 1);
    } else {
      cost += box_area(n) / root * n.count;
    }
  }
  return cost;
}

// Arguments: triangle count, threads (0: every hardware thread).
void BM_BvhBuild(benchmark::State& state) {
  const Mesh& m = height_field(state.range(0));
  const int threads = state.range(1) == 0 ? int(std::thread::hardware_concurrency())
                                          : int(state.range(1));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
  BvhArrays bvh;
  for (auto _ : state) {
    bvh = Bvh::build(m.positions, m.indices);
    benchmark::DoNotOptimize(bvh.nodes.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.indices.size() / 3));
  state.counters["threads"] = threads;
  state.counters["sah"] = sah_cost(bvh);
}
// The warm-up keeps the first build of a size, whose memory the machine has never handed out
// before, from standing for the rate: a single timed build is all the big sizes get.
BENCHMARK(BM_BvhBuild)
    ->ArgsProduct({{100'000, 1'000'000, 4'000'000}, {1, 0}})
    ->ArgNames({"triangles", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1.0)
    ->UseRealTime();

void BM_BvhRaycastNearest(benchmark::State& state) {
  const Mesh& m = height_field(1'000'000);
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
  const Mesh& m = height_field(1'000'000);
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
