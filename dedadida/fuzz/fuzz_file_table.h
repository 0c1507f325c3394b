#pragma once

// The files a fuzzed scene may refer to: a texture under a few names, a buffer, a material
// library and an image that does not decode. They sit in a private folder under /dev/shm
// (memory) when it exists; each input is written there as the scene file and imported
// through the import entry, so every read goes the way a real import's does.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../src/image/encoders.h"
#include "filesys/persistent_file.h"

namespace orvel::fuzzing {

class FileTable {
 public:
  FileTable() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    folder_ = base / ("orvel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "tex");
    const std::uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 9, 9, 0};
    auto png = image::encode_png(rgba, 2, 2, false);
    const auto& png_bytes = std::get<std::vector<std::uint8_t>>(png);
    const std::string png_text(png_bytes.begin(), png_bytes.end());
    put("a.png", png_text);
    put("tex/a.png", png_text);
    std::string floats;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f}) {
      floats.append(reinterpret_cast<const char*>(&f), 4);
    }
    put("b.bin", floats);
    put("c.mtl", "newmtl m\nKd 0.5 0.5 0.5\nmap_Kd -bm 1 a.png\nbump tex\\a.png\nnewmtl n\nmap_kd bad.ktx2\n");
    put("bad.ktx2", std::string("\xABKTX 20\xBB\r\n\x1A\n", 12));
  }
  ~FileTable() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // The input written as the scene file "scene.<extension>".
  PersistentFile scene(std::span<const std::uint8_t> bytes, std::string_view extension) const {
    const std::filesystem::path path = folder_ / ("scene." + std::string(extension));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return PersistentFile::file_system(path);
  }

 private:
  void put(const std::string& name, std::string_view bytes) const {
    std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path folder_;
};

// Every importer result must hold what it claims: attribute arrays of their counts and
// images of their sizes. With `valid_meshes`, each mesh must also pass the consistency test
// (glTF leaves corner indices unchecked; the surface build refuses such meshes).
inline void check_scene(const IrScene& scene, bool valid_meshes) {
  for (const IrMesh& mesh : scene.meshes) {
    if (valid_meshes && !IrMesh::is_valid(mesh)) std::abort();
    const std::size_t corners = mesh.indices.size();
    if ((mesh.normals && mesh.normals->size() != corners) || (mesh.uvs && mesh.uvs->size() != corners) ||
        (mesh.tangents && mesh.tangents->size() != corners) ||
        (mesh.colors && mesh.colors->size() != mesh.positions.size()) ||
        (mesh.materials && mesh.materials->size() != mesh.face_sizes.size())) {
      std::abort();
    }
  }
  for (const LoadedImage& image : scene.textures) {
    if (image.texel_count() != std::uint64_t{image.width} * image.height) std::abort();
  }
}

}  // namespace orvel::fuzzing
