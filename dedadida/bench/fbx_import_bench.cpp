// FBX import on a large generated ASCII file and on the sample files of assimp-testmodels;
// with assimp present, its FBX reader on the same files for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dedadida/fbx/fbx_import.h"
#include "import_sides.h"

#ifdef ORVEL_BENCH_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

using orvel_bench::QuietStderr;

// Times FBX reading from files, where bench_file turns the benchmark's argument into the generated
// grid or a sample, and from text held in memory. large_fbx() writes the grid on its first call
// and hands back the same path afterwards, so the readers compared get identical bytes. It sets
// this flag as it starts; a run whose filter leaves the grid out never writes it, and the flag
// stays false.
bool generated = false;

// A grid of n x n quads with normals and UVs, named by the Layer block as exporters write it.
const std::filesystem::path& large_fbx() {
  // The initialiser of a local static runs once, on the first call; the process id in the name
  // keeps two runs at the same time from writing over each other.
  static const std::filesystem::path path = [] {
    generated = true;
    auto p = std::filesystem::temp_directory_path() / fmt::format("orvel-bench-{}.fbx", ::getpid());
    std::ofstream out(p);
    const int n = 400;
    // With n = 400 there are 401 x 401 = 160801 points. The count after each * below is in
    // numbers, not points: 482403 for the vertices.
    const int points = (n + 1) * (n + 1);
    out << "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\nObjects: {\n"
           " Model: 1, \"Model::Grid\", \"Mesh\" {\n }\n Geometry: 2, \"Geometry::Grid\", \"Mesh\" {\n";
    out << "  Vertices: *" << points * 3 << " {\n   a: ";
    // A comma goes before every point but the first. Heights repeat between 0 and 0.099: point (1,
    // 1) gets 0.001 * 20 = 0.02.
    for (int y = 0; y <= n; ++y)
      for (int x = 0; x <= n; ++x)
        out << fmt::format("{}{:.6f},{:.6f},{:.6f}", (x || y) ? "," : "", x * 0.01, y * 0.01,
                           0.001 * ((x * 7 + y * 13) % 100));
    out << "\n  }\n  PolygonVertexIndex: *" << n * n * 4 << " {\n   a: ";
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // The corners run round the quad, at first 0, 1, 402, 401. FBX marks a polygon's last
        // corner by storing -index - 1, so 401 goes out as -402.
        int a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
        out << fmt::format("{}{},{},{},{}", (x || y) ? "," : "", a, b, c, -d - 1);
      }
    // ByVertice with Direct means one normal to a point, in the order of Vertices, so the count
    // must be points * 3.
    out << "\n  }\n  LayerElementNormal: 0 {\n   MappingInformationType: \"ByVertice\"\n"
           "   ReferenceInformationType: \"Direct\"\n   Normals: *"
        << points * 3 << " {\n   a: ";
    for (int i = 0; i < points; ++i) out << (i ? "," : "") << "0,0,1";
    out << "\n   }\n  }\n  LayerElementUV: 0 {\n   Name: \"map1\"\n   MappingInformationType: \"ByVertice\"\n"
           "   ReferenceInformationType: \"Direct\"\n   UV: *"
        << points * 2 << " {\n   a: ";
    for (int y = 0; y <= n; ++y)
      for (int x = 0; x <= n; ++x) out << fmt::format("{}{:.5f},{:.5f}", (x || y) ? "," : "", x / double(n), y / double(n));
    // The connections put model 1 under the root, 0, and geometry 2 under model 1.
    out << "\n   }\n  }\n  Layer: 0 {\n   Version: 100\n   LayerElement:  {\n    Type: \"LayerElementNormal\"\n"
           "    TypedIndex: 0\n   }\n   LayerElement:  {\n    Type: \"LayerElementUV\"\n    TypedIndex: 0\n   }\n  }\n"
           " }\n}\nConnections: {\n C: \"OO\",1,0\n C: \"OO\",2,1\n}\n";
    // The stream closes as the lambda returns, so the text is complete on disk before a caller
    // opens it.
    return p;
  }();
  return path;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    if (generated) std::filesystem::remove(large_fbx(), ec);
  }
} cleanup;

std::filesystem::path bench_file(int which) {
  static const char* kSamples[] = {"spider.fbx", "huesitos.fbx", "cubes_with_names.fbx"};
  // Numbers 1 to 3 pick the sample one place lower in the table; 4 would read past its end, so the
  // DenseRange calls must stay within 0 to 3.
  if (which == 0) return large_fbx();
  return std::filesystem::path("/usr/share/assimp/models/FBX") / kSamples[which - 1];
}

void BM_FbxImport(benchmark::State& state) {
  const auto path = bench_file(static_cast<int>(state.range(0)));
  // Leaving here when a sample is not installed also keeps file_size below from throwing.
  if (!std::filesystem::exists(path)) return state.SkipWithError("file missing");
  state.SetLabel(path.filename().string());
  const auto file = orvel::PersistentFile::file_system(path);
  QuietStderr quiet;
  for (auto _ : state) {
    auto scene = orvel::import_fbx_scene(file, false);
    if (!scene.ok()) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(scene);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_FbxImport)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Many models over one large property template (as some exporters write them): every
// transform lookup falls back on the template, so its cost must not grow with its length.
void BM_FbxLargeTemplate(benchmark::State& state) {
  const int properties = static_cast<int>(state.range(0));
  const int models = 2000;
  std::string text = "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\nDefinitions: {\n"
                     " ObjectType: \"Model\" {\n  PropertyTemplate: \"FbxNode\" {\n   Properties70: {\n";
  // The fillers come before Lcl Scaling, so a search from the front would pass them all: with
  // 10000 of them and 2000 models, 20 million entries for one lookup per model.
  for (int i = 0; i < properties; ++i) text += fmt::format("    P: \"Extra{}\", \"double\", \"Number\", \"\",{}\n", i, i);
  text += "    P: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1,1,1\n   }\n  }\n }\n}\nObjects: {\n";
  std::string connections = "Connections: {\n";
  for (int m = 0; m < models; ++m) {
    // Ids begin at 10, clear of 0, the root to which the models are connected.
    text += fmt::format(" Model: {}, \"Model::M{}\", \"Null\" {{\n }}\n", 10 + m, m);
    connections += fmt::format(" C: \"OO\",{},0\n", 10 + m);
  }
  text += "}\n" + connections + "}\n";
  // The span borrows text, which must stay unchanged until the loop is done.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    auto scene = orvel::fbx::load_scene(bytes, {});
    if (!scene.ok()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene);
  }
  state.SetLabel(fmt::format("{} models, {} template properties", models, properties));
}
BENCHMARK(BM_FbxLargeTemplate)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

#ifdef ORVEL_BENCH_WITH_ASSIMP
void BM_AssimpFbxImport(benchmark::State& state) {
  const auto path = bench_file(static_cast<int>(state.range(0)));
  if (!std::filesystem::exists(path)) return state.SkipWithError("file missing");
  state.SetLabel(path.filename().string());
  for (auto _ : state) {
    // The importer owns the scene, so freeing the scene falls within the timed work too.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), 0);
    if (scene == nullptr) state.SkipWithError("assimp import failed");
    benchmark::DoNotOptimize(scene);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_AssimpFbxImport)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
