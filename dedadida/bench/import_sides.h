// The two sides of the import comparison: what each read, with the same counts, so the benchmark
// and the one-side child programs (a whole process of either side) share them.
#pragma once

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef ORVEL_IMPORT_CHILD_ASSIMP
#include "dedadida/scene_import.h"
#endif
#ifdef ORVEL_BENCH_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb/stb_image.h>
#endif

namespace orvel_bench {

enum Format { Obj, StlBinary, StlAscii, Glb, FbxBinary, kFormats, TexturedGlb = kFormats };

// What a side read: triangles (after fan triangulation), normals and UVs (per corner or vertex),
// and for a textured scene the images decoded and their pixels' bytes.
struct Counts {
  std::size_t triangles = 0, normals = 0, uvs = 0, images = 0, pixel_bytes = 0;
  std::string text() const {
    std::string out = fmt::format("tris={} normals={} uvs={}", triangles, normals, uvs);
    if (images != 0) out += fmt::format(" images={} pixels={:.1f}MiB", images, pixel_bytes / 1048576.0);
    return out;
  }
};

#ifndef ORVEL_IMPORT_CHILD_ASSIMP
// Geometry alone, but for the textured scene, which is read whole.
inline Counts import_ours(const std::filesystem::path& path, Format f = Obj) {
  auto scene = orvel::import_scene_file(orvel::PersistentFile::file_system(path), f != TexturedGlb);
  Counts c;
  if (!scene.ok()) return c;
  for (const auto& t : scene->textures) c.images += 1, c.pixel_bytes += t.stored_bytes();
  for (const auto& m : scene->meshes) {
    for (auto s : m.face_sizes) c.triangles += s - 2;
    if (m.normals) c.normals += m.normals->size();
    if (m.uvs) c.uvs += m.uvs->size();
  }
  return c;
}
#endif

#ifdef ORVEL_BENCH_WITH_ASSIMP
// OBJ and FBX carry quads: assimp triangulates them (as the comparison has always asked of it).
inline unsigned assimp_flags(Format f) { return (f == Obj || f == FbxBinary) ? unsigned{aiProcess_Triangulate} : 0u; }

// The textured scene's images come compressed: each is decoded with stb_image, in its own
// channels, as a reader that wants pixels must.
inline Counts import_assimp(const std::filesystem::path& path, Format f) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path.string(), assimp_flags(f));
  Counts c;
  if (scene == nullptr) return c;
  std::vector<stbi_uc*> decoded;
  for (unsigned i = 0; f == TexturedGlb && i < scene->mNumTextures; ++i) {
    const aiTexture* t = scene->mTextures[i];
    if (t->mHeight != 0) continue;  // not compressed
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(t->pcData), static_cast<int>(t->mWidth),
                                            &w, &h, &channels, 0);
    if (pixels == nullptr) continue;
    decoded.push_back(pixels);
    c.images += 1;
    c.pixel_bytes += std::size_t(w) * h * channels;
  }
  for (stbi_uc* p : decoded) stbi_image_free(p);
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    const aiMesh* m = scene->mMeshes[i];
    for (unsigned k = 0; k < m->mNumFaces; ++k) c.triangles += m->mFaces[k].mNumIndices - 2;
    if (m->HasNormals()) c.normals += m->mNumVertices;
    if (m->HasTextureCoords(0)) c.uvs += m->mNumVertices;
  }
  return c;
}
#endif

// Progress lines of either side would drown the figures.
struct QuietStderr {
  int saved = ::dup(2);
  QuietStderr() {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved, 2);
    ::close(saved);
  }
};

// Peak resident memory of this process alone (the forked parent's pages do not count).
inline double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The child's side of a whole-process run: imports `path` and prints its peak resident memory.
inline int run_import_child(bool assimp, Format f, const char* path) {
  QuietStderr quiet;
#ifndef ORVEL_BENCH_WITH_ASSIMP
  (void)f;
  if (assimp) return 2;
#endif
#if defined(ORVEL_IMPORT_CHILD_ASSIMP)
  (void)assimp;
  const Counts c = import_assimp(path, f);
#elif defined(ORVEL_BENCH_WITH_ASSIMP)
  const Counts c = assimp ? import_assimp(path, f) : import_ours(path, f);
#else
  const Counts c = import_ours(path, f);
#endif
  std::printf("%.1f\n", peak_mib());
  return c.triangles > 0 ? 0 : 1;
}

}  // namespace orvel_bench
