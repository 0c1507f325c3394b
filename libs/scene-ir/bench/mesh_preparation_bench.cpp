#include <benchmark/benchmark.h>

#include "scene-ir/fan_triangulation.h"
#include "scene-ir/manifold.h"
#include "scene-ir/mesh_preparation.h"
#include "scene-ir/normals.h"
#include "scene-ir/tangents.h"

namespace orvel {
namespace {

// A wavy grid of `side` x `side` quads as a triangle soup (three private vertices per triangle, as
// STL gives them), with per-corner uvs: 2 * side^2 triangles.
IrScene grid_soup(size_t side) {
  IrMesh mesh;
  mesh.name = "grid";
  mesh.uvs.emplace();
  auto point = [&](size_t x, size_t y) {
    return Vec3{float(x), float(y), float((x * 7 + y * 3) % 5) * 0.25f};
  };
  auto add = [&](size_t x, size_t y) {
    mesh.indices.push_back(mesh.positions.size());
    mesh.positions.push_back(point(x, y));
    mesh.uvs->push_back({float(x) / float(side), float(y) / float(side)});
  };
  for (size_t y = 0; y < side; ++y)
    for (size_t x = 0; x < side; ++x) {
      add(x, y), add(x + 1, y), add(x + 1, y + 1);
      add(x, y), add(x + 1, y + 1), add(x, y + 1);
      mesh.face_sizes.push_back(3);
      mesh.face_sizes.push_back(3);
    }
  IrScene scene;
  scene.meshes.push_back(std::move(mesh));
  return scene;
}

constexpr size_t kSide = 708;  // 1,002,528 triangles

void BM_PrepareMillionTriangles(benchmark::State& state) {
  const IrScene scene = grid_soup(kSide);
  for (auto _ : state) {
    auto result = prepare_ir_mesh(scene);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(scene.meshes[0].face_count()));
  state.counters["triangles/s"] =
      benchmark::Counter(double(state.iterations() * scene.meshes[0].face_count()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareMillionTriangles)->Unit(benchmark::kMillisecond);

// Preparation followed by the per-surface steps: manifold split, fans and normals.
void BM_PrepareSplitFanNormalsMillionTriangles(benchmark::State& state) {
  const IrScene scene = grid_soup(kSide);
  for (auto _ : state) {
    auto result = prepare_ir_mesh(scene);
    IrMesh& mesh = *result;
    split_non_manifold_edges(mesh);
    triangulate_polygon_faces(mesh);
    generate_missing_normals(mesh);
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["triangles/s"] =
      benchmark::Counter(double(state.iterations() * scene.meshes[0].face_count()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareSplitFanNormalsMillionTriangles)->Unit(benchmark::kMillisecond);

// Tangents of a prepared, welded million-triangle mesh with its normals, as the surface import
// generates them.
void BM_GenerateTangentsMillionTriangles(benchmark::State& state) {
  const IrScene scene = grid_soup(kSide);
  auto result = prepare_ir_mesh(scene);
  IrMesh& mesh = *result;
  split_non_manifold_edges(mesh);
  triangulate_polygon_faces(mesh);
  generate_missing_normals(mesh);
  for (auto _ : state) {
    auto tangents = generate_tangents(mesh);
    benchmark::DoNotOptimize(tangents);
  }
  state.counters["triangles/s"] =
      benchmark::Counter(double(state.iterations() * mesh.corner_count() / 3), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerateTangentsMillionTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvel
