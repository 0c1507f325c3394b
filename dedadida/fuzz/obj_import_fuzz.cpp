#include <cstddef>
#include <cstdint>

#include "dedadida/import_budget.h"
#include "dedadida/scene_import.h"
#include "fuzz_file_table.h"

// Any bytes as an OBJ file whose material library and textures may lie beside it: an
// error or a consistent scene, within the import's memory budget.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orvel::fuzzing::FileTable files;
  // The fuzzer's memory limit stands for a small machine: its images get what one would give.
  const orvel::ScopedImageAllowance small_machine(256ull << 20);
  const orvel::PersistentFile file = files.scene({data, size}, "obj");
  for (bool geometry_only : {false, true}) {
    auto scene = orvel::import_scene_file(file, geometry_only);
    if (scene.ok()) orvel::fuzzing::check_scene(*scene, true);
  }
  return 0;
}
