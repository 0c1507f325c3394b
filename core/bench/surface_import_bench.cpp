/*
 * Times two parts of a surface import: turning an image into a canvas, and taking a scene with one
 * quad grid through the importer. Both build their input in memory before the timed loop, so no
 * file access is measured. The grid's input stays constant while its outputs start empty in each
 * iteration.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/model/surface_import.h"

namespace orvel::model {
namespace {

LoadedImage gradient(std::uint32_t side) {
  LoadedImage img{"gradient", {}, side, side};
  img.pixels.reserve(std::uint64_t{side} * side);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x)
      img.pixels.push_back({float(x) / float(side), float(y) / float(side), 0.5f, 1.0f});
  return img;
}

// One imported 2048 x 2048 canvas from a 1024 x 1024 texture, per format.
void BM_CanvasFromImage(benchmark::State& state) {
  static const LoadedImage img = gradient(1024);
  const auto format = static_cast<CanvasFormat>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(canvas_from_image(img, format));
}
// DenseRange includes both ends, and 0 to 3 are cast straight to CanvasFormat, so the range must
// follow that enum's values.
BENCHMARK(BM_CanvasFromImage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A grid of n x n quads over four materials without textures, geometry rebuild left out:
// preparation, division, triangulation, normals and tangents.
void BM_ImportGrid(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  IrMesh mesh;
  mesh.name = "Grid";
  for (std::uint32_t y = 0; y <= n; ++y)
    for (std::uint32_t x = 0; x <= n; ++x) mesh.positions.push_back({float(x), float(y), 0});
  mesh.uvs.emplace();
  mesh.materials.emplace();
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      // A row holds n + 1 vertices. For n = 64, x = 1, y = 2 this gives v = 131 and the corners
      // 131, 132, 197, 196.
      const std::uint64_t v = y * (n + 1) + x;
      mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + n + 2, v + n + 1});
      mesh.face_sizes.push_back(4);
      // UVs are stored per face corner, not per vertex, so they must follow the corner order of
      // the indices.
      for (auto [u, w] : {std::pair{x, y}, std::pair{x + 1, y}, std::pair{x + 1, y + 1}, std::pair{x, y + 1}})
        mesh.uvs->push_back({float(u) / float(n), float(w) / float(n)});
      // Each quadrant gets a material, 0 to 3: for n = 64 the quad at x = 40, y = 10 gets 1 + 2 *
      // 0 = 1.
      mesh.materials->push_back(static_cast<std::uint8_t>((x * 2 / n) + 2 * (y * 2 / n)));
    }
  }
  IrScene scene;
  scene.meshes.push_back(std::move(mesh));
  const DomainContainer domains;
  for (auto _ : state) {
    std::vector<TextureSet> sets;
    std::vector<LiveMeshSurface> surfaces;
    std::optional<Index> active;
    LiveMeshSurface placeholder = LiveMeshSurface::create_empty();
    auto result = import_scene_into_surfaces({domains, sets, surfaces, active, placeholder}, scene);
    benchmark::DoNotOptimize(result.ok());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{n} * n);
}
BENCHMARK(BM_ImportGrid)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel::model
