#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../src/gltf/gltf_internal.h"

// Any bytes, read as a GLB container or JSON glTF, must import or fail with an error; an
// imported mesh never claims more attribute entries than it has corners or vertices.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvel::ByteSpan bytes(data, size);
  const auto file = orvel::PersistentFile::embedded("fuzz.glb");
  for (bool geometry_only : {false, true}) {
    auto scene = orvel::import_gltf_bytes(bytes, file, geometry_only);
    if (!scene.ok()) continue;
    for (const orvel::IrMesh& mesh : scene->meshes) {
      const std::size_t corners = mesh.indices.size();
      if (mesh.normals && mesh.normals->size() != corners) std::abort();
      if (mesh.uvs && mesh.uvs->size() != corners) std::abort();
      if (mesh.tangents && mesh.tangents->size() != corners) std::abort();
      if (mesh.colors && mesh.colors->size() != mesh.positions.size()) std::abort();
      if (mesh.materials && mesh.materials->size() != mesh.face_sizes.size()) std::abort();
      if (mesh.face_sizes.size() != corners / 3) std::abort();
    }
  }
  return 0;
}
