// GLB import of a generated one-million-triangle mesh; with assimp present, its glTF
// reader on the same file for comparison.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dedadida/gltf_import.h"

#ifdef ORVEL_BENCH_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// Builds a GLB file in memory, writes it to the temporary folder on the first call of large_glb(),
// and times reading it back. append lays the four arrays end to end in one binary block, and the
// offsets in the JSON are worked out from their sizes in that same order, so the order of the
// append calls and the buffer views must change together. The benchmarks ask for the path before
// their loops, which keeps the making of the file out of the figures.
template <class T>
void append(std::string& out, const std::vector<T>& values) {
  const std::size_t at = out.size();
  out.resize(at + values.size() * sizeof(T));
  std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}

bool generated = false;

// A grid of 1000 x 500 quads (1,000,000 triangles) with normals, texture coordinates and
// 32-bit indices, placed by one node.
const std::filesystem::path& large_glb() {
  static const std::filesystem::path path = [] {
    // One more point than quads each way: 1001 x 501 = 501501 points.
    const std::uint32_t nx = 1000, ny = 500, vx = nx + 1, vy = ny + 1;
    std::vector<float> positions, normals, uvs;
    for (std::uint32_t y = 0; y < vy; ++y) {
      for (std::uint32_t x = 0; x < vx; ++x) {
        // The remainder runs from 0 to 99, so the greatest height is 0.099, as at x = 3, y = 6 (21
        // + 78 = 99); the JSON states that number as the maximum.
        positions.insert(positions.end(), {x * 0.01f, y * 0.01f, 0.001f * ((x * 7 + y * 13) % 100)});
        normals.insert(normals.end(), {0, 0, 1});
        uvs.insert(uvs.end(), {x / float(nx), y / float(ny)});
      }
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t y = 0; y < ny; ++y) {
      for (std::uint32_t x = 0; x < nx; ++x) {
        // The quad is cut along a-c. The first gives a = 0, b = 1, c = 1002, d = 1001, hence the
        // triangles 0, 1, 1002 and 0, 1002, 1001.
        const std::uint32_t a = y * vx + x, b = a + 1, c = a + vx + 1, d = a + vx;
        indices.insert(indices.end(), {a, b, c, a, c, d});
      }
    }
    std::string bin;
    append(bin, positions);
    append(bin, normals);
    append(bin, uvs);
    append(bin, indices);
    const std::size_t n = std::size_t{vx} * vy;
    // Floats and indices both take 4 bytes. The views start at 0, 6018012, 12036024 and 16048032,
    // and the block ends at 28048032, a multiple of 4, so it needs no padding.
    const std::size_t p = positions.size() * 4, nb = normals.size() * 4, u = uvs.size() * 4, i = indices.size() * 4;
    // Doubled braces are fmt's way of writing a single one; the bare {} are filled from the list
    // at the end, in order.
    std::string json = fmt::format(
        R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
        R"("meshes":[{{"name":"grid","primitives":[{{"attributes":{{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}},)"
        R"("indices":3,"mode":4}}]}}],"buffers":[{{"byteLength":{}}}],"bufferViews":[)"
        R"({{"buffer":0,"byteOffset":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}},)"
        R"({{"buffer":0,"byteOffset":{},"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],)"
        R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3","min":[0,0,0],)"
        R"("max":[{},{},0.099]}},{{"bufferView":1,"componentType":5126,"count":{},"type":"VEC3"}},)"
        R"({{"bufferView":2,"componentType":5126,"count":{},"type":"VEC2"}},)"
        R"({{"bufferView":3,"componentType":5125,"count":{},"type":"SCALAR"}}]}})",
        bin.size(), p, p, nb, p + nb, u, p + nb + u, i, n, nx * 0.01f, ny * 0.01f, n, n, indices.size());
    while (json.size() % 4) json.push_back(' ');
    std::string glb = "glTF";
    // Writes the low 32 bits in the machine's own byte order; GLB wants little-endian.
    auto u32 = [&glb](std::size_t v) {
      const auto w = static_cast<std::uint32_t>(v);
      glb.append(reinterpret_cast<const char*>(&w), 4);
    };
    u32(2);
    // The total counts the 12-byte header, an 8-byte head for each of the two chunks, and the
    // padded JSON, so it can be written only after the padding.
    u32(12 + 8 + json.size() + 8 + bin.size());
    u32(json.size());
    glb += "JSON" + json;
    u32(bin.size());
    // The length is given because the zero byte would otherwise end the text after three letters.
    glb.append("BIN\0", 4);
    glb += bin;
    auto path = std::filesystem::temp_directory_path() / fmt::format("orvel-bench-{}.glb", ::getpid());
    // The unnamed stream is destroyed at the end of this statement, so the file is closed before
    // its path is handed out.
    std::ofstream(path, std::ios::binary).write(glb.data(), static_cast<std::streamsize>(glb.size()));
    generated = true;
    return path;
  }();
  return path;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    if (generated) std::filesystem::remove(large_glb(), ec);
  }
} cleanup;

void BM_GlbImport(benchmark::State& state) {
  const auto file = orvel::PersistentFile::file_system(large_glb());
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(large_glb()));
  for (auto _ : state) {
    auto scene = orvel::import_gltf_scene(file, false);
    // 1000 x 500 quads cut in two make the 1000000 faces; a reader that dropped some would
    // otherwise look fast. ok() is asked first, before the scene is touched.
    if (!scene.ok() || scene->meshes.size() != 1 || scene->meshes[0].face_sizes.size() != 1000000) {
      state.SkipWithError("import failed");
    }
    benchmark::DoNotOptimize(scene);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_GlbImport)->Unit(benchmark::kMillisecond);

#ifdef ORVEL_BENCH_WITH_ASSIMP
void BM_AssimpGlbImport(benchmark::State& state) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(large_glb()));
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(large_glb().string(), 0);
    if (scene == nullptr || scene->mNumMeshes != 1 || scene->mMeshes[0]->mNumFaces != 1000000) {
      state.SkipWithError("assimp import failed");
    }
    benchmark::DoNotOptimize(scene);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_AssimpGlbImport)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
