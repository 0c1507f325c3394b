#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "emesh-uv/topology_mesh.h"
#include "scene-ir/fan_triangulation.h"
#include "scene-ir/manifold.h"
#include "scene-ir/mesh_preparation.h"
#include "scene-ir/normals.h"
#include "scene-ir/tangents.h"

// Mesh preparation of a million-triangle mesh, stage by stage, beside the hierarchy build.

namespace orvel {
namespace {

// A grid of side x side quads, wavy along x only so that every quad stays planar, with
// per-corner uvs (2 side^2 triangles once fanned). Every 64th quad repeats a corner with another
// uv, so the face goes through contour tessellation.
IrScene quad_grid(uint32_t side) {
  IrMesh mesh;
  mesh.name = "grid";
  mesh.uvs.emplace();
  for (uint32_t y = 0; y <= side; ++y)
    for (uint32_t x = 0; x <= side; ++x) {
      const float u = float(x) / side, v = float(y) / side;
      mesh.positions.push_back({u, v, 0.05f * std::sin(20 * u)});
    }
  auto id = [side](uint32_t x, uint32_t y) { return uint64_t{y} * (side + 1) + x; };
  auto uv = [side](uint64_t vertex) {
    return Vec2{float(vertex % (side + 1)) / side, float(vertex / (side + 1)) / side};
  };
  uint64_t quad = 0;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x, ++quad) {
      const uint64_t corners[4] = {id(x, y), id(x + 1, y), id(x + 1, y + 1), id(x, y + 1)};
      for (uint64_t c : corners) {
        mesh.indices.push_back(c);
        mesh.uvs->push_back(uv(c));
      }
      if (quad % 64 == 0) {
        mesh.indices.insert(mesh.indices.begin() + long(mesh.indices.size()) - 1, corners[2]);
        mesh.uvs->insert(mesh.uvs->end() - 1, Vec2{2, 2});
        mesh.face_sizes.push_back(5);
      } else {
        mesh.face_sizes.push_back(4);
      }
    }
  IrScene scene;
  scene.meshes.push_back(std::move(mesh));
  return scene;
}

TriangleArrays triangle_arrays(const IrMesh& mesh, std::vector<Vec4> tangents) {
  TriangleArrays a;
  for (Vec3 p : mesh.positions) a.positions.push_back({p.x, p.y, p.z});
  for (uint64_t i : mesh.indices) a.indices.push_back(static_cast<uint32_t>(i));
  if (mesh.uvs)
    for (Vec2 t : *mesh.uvs) a.uvs.push_back({t.x, t.y});
  if (mesh.normals)
    for (Vec3 n : *mesh.normals) a.normals.push_back({n.x, n.y, n.z});
  for (Vec4 t : tangents) a.tangents.push_back({t.x, t.y, t.z, t.w});
  return a;
}

// The stages the import runs on a mesh, each timed on its own: weld and repair (with contour
// tessellation), manifold split, fans, normals, tangents and the half-edge topology mesh.
void BM_MeshPreparationStages(benchmark::State& state) {
  const IrScene scene = quad_grid(708);  // 1,002,528 triangles
  using Clock = std::chrono::steady_clock;
  double seconds[6] = {};
  size_t triangles = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto prepared = prepare_ir_mesh(scene);
    if (!prepared) {
      state.SkipWithError(prepared.error().text().c_str());
      return;
    }
    IrMesh& mesh = *prepared;
    auto t1 = Clock::now();
    split_non_manifold_edges(mesh);
    auto t2 = Clock::now();
    triangulate_polygon_faces(mesh);
    auto t3 = Clock::now();
    generate_missing_normals(mesh);
    auto t4 = Clock::now();
    std::vector<Vec4> tangents = generate_tangents(mesh).value_or(std::vector<Vec4>{});
    auto t5 = Clock::now();
    state.PauseTiming();
    const TriangleArrays arrays = triangle_arrays(mesh, std::move(tangents));
    state.ResumeTiming();
    auto t6 = Clock::now();
    TopologyMesh topology = build_topology_mesh(arrays);
    auto t7 = Clock::now();
    benchmark::DoNotOptimize(topology.mesh.face_count());
    const Clock::time_point marks[] = {t0, t1, t2, t3, t4, t5};
    for (int s = 0; s < 5; ++s) seconds[s] += std::chrono::duration<double>(marks[s + 1] - marks[s]).count();
    seconds[5] += std::chrono::duration<double>(t7 - t6).count();
    triangles = mesh.face_sizes.size();
  }
  const char* names[] = {"repair_ms", "manifold_ms", "fan_ms", "normals_ms", "tangents_ms",
                         "halfedge_ms"};
  for (int s = 0; s < 6; ++s)
    state.counters[names[s]] = benchmark::Counter(seconds[s] * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["triangles"] = double(triangles);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(triangles));
}
BENCHMARK(BM_MeshPreparationStages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvel
