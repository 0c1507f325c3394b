// OBJ import throughput on a large generated file; with assimp present, its OBJ reader
// on the same file for comparison.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dedadida/scene_import.h"

#ifdef ORVEL_BENCH_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// A grid of n x n quads with texture coordinates and normals, in four groups.
const std::filesystem::path& large_obj() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / fmt::format("orvel-bench-{}.obj", ::getpid());
    std::ofstream out(p);
    const int n = 600;
    // The three lines of a point are written together, so its position, texture coordinate and
    // normal have the same number in their separate lists; the faces below rely on it.
    for (int y = 0; y <= n; ++y) {
      for (int x = 0; x <= n; ++x) {
        out << fmt::format("v {:.6f} {:.6f} {:.6f}\nvt {:.6f} {:.6f}\nvn 0 0 1\n", x * 0.01, y * 0.01,
                           0.001 * ((x * 7 + y * 13) % 100), x / double(n), y / double(n));
      }
    }
    for (int y = 0; y < n; ++y) {
      // n / 4 is 150, so groups open before rows 0, 150, 300 and 450.
      if (y % (n / 4) == 0) out << "g part" << y << "\n";
      for (int x = 0; x < n; ++x) {
        // OBJ counts from 1, hence the + 1 in a, which the other corners inherit. The first quad
        // is 1, 2, 603, 602.
        int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
        out << fmt::format("f {0}/{0}/{0} {1}/{1}/{1} {2}/{2}/{2} {3}/{3}/{3}\n", a, b, c, d);
      }
    }
    // Returning closes the stream, so the file is whole before it is measured or read.
    return p;
  }();
  return path;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    std::filesystem::remove(large_obj(), ec);
  }
} cleanup;

void BM_ObjImport(benchmark::State& state) {
  const auto file = orvel::PersistentFile::file_system(large_obj());
  // Asking for the path and size before the loop keeps the writing of the file out of the timing.
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(large_obj()));
  for (auto _ : state) {
    auto scene = orvel::import_obj_scene(file, false);
    if (!scene.ok()) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(scene);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ObjImport)->Unit(benchmark::kMillisecond);

#ifdef ORVEL_BENCH_WITH_ASSIMP
void BM_AssimpObjImport(benchmark::State& state) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(large_obj()));
  for (auto _ : state) {
    Assimp::Importer importer;
    // No post-processing flags are passed, so assimp is not asked to triangulate the quads.
    const aiScene* scene = importer.ReadFile(large_obj().string(), 0);
    if (scene == nullptr) state.SkipWithError("assimp import failed");
    benchmark::DoNotOptimize(scene);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_AssimpObjImport)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
