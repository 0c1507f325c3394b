#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../src/gltf/gltf_internal.h"
#include "dedadida/import_budget.h"
#include "dedadida/scene_import.h"
#include "fuzz_file_table.h"

// Any bytes, read as a GLB container or JSON glTF (with buffers and images beside it),
// must import or fail with an error; an imported mesh is consistent and never claims more
// attribute entries than it has corners or vertices.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orvel::fuzzing::FileTable files;
  // The fuzzer's memory limit stands for a small machine: its images get what one would give.
  const orvel::ScopedImageAllowance small_machine(256ull << 20);
  const orvel::PersistentFile file = files.scene({data, size}, "gltf");
  for (bool geometry_only : {false, true}) {
    auto scene = orvel::import_scene_file(file, geometry_only);
    if (!scene.ok()) continue;
    orvel::fuzzing::check_scene(*scene, false);
    for (const orvel::IrMesh& mesh : scene->meshes) {
      if (mesh.face_sizes.size() != mesh.indices.size() / 3) std::abort();
    }
  }
  return 0;
}
