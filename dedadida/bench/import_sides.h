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

#ifndef ORVEL_IMPORT_CHILD_ASSIMP
#include "dedadida/scene_import.h"
#endif
#ifdef ORVEL_BENCH_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace orvel_bench {

enum Format { Obj, StlBinary, StlAscii, Glb, FbxBinary, kFormats };

// What a side read: triangles (after fan triangulation), normals and UVs (per corner or vertex).
struct Counts {
  std::size_t triangles = 0, normals = 0, uvs = 0;
  std::string text() const { return fmt::format("tris={} normals={} uvs={}", triangles, normals, uvs); }
};

#ifndef ORVEL_IMPORT_CHILD_ASSIMP
inline Counts import_ours(const std::filesystem::path& path) {
  auto scene = orvel::import_scene_file(orvel::PersistentFile::file_system(path), true);
  Counts c;
  if (!scene.ok()) return c;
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

inline Counts import_assimp(const std::filesystem::path& path, Format f) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path.string(), assimp_flags(f));
  Counts c;
  if (scene == nullptr) return c;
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
  const Counts c = assimp ? import_assimp(path, f) : import_ours(path);
#else
  const Counts c = import_ours(path);
#endif
  std::printf("%.1f\n", peak_mib());
  return c.triangles > 0 ? 0 : 1;
}

}  // namespace orvel_bench
