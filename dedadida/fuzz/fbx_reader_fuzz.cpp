#include <cstddef>
#include <cstdint>
#include <span>

#include "dedadida/import_budget.h"
#include "dedadida/fbx/fbx_document.h"
#include "dedadida/scene_import.h"
#include "fuzz_file_table.h"

// Any bytes, through the document readers and then the whole import (scene, materials,
// textures beside the file, conversion to meshes): errors are fine; crashes, leaks,
// inconsistent meshes and memory past the import's budget are not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orvel::fuzzing::FileTable files;
  // The fuzzer's memory limit stands for a small machine: its images get what one would give.
  const orvel::ScopedImageAllowance small_machine(256ull << 20);
  const std::span<const std::uint8_t> bytes(data, size);
  orvel::fbx::DocumentLimits limits;
  limits.max_array_bytes = 256u << 20;
  (void)orvel::fbx::parse_binary_document(bytes, limits);
  (void)orvel::fbx::parse_ascii_document(bytes, limits);
  const orvel::PersistentFile file = files.scene(bytes, "fbx");
  for (bool geometry_only : {false, true}) {
    auto scene = orvel::import_scene_file(file, geometry_only);
    if (scene.ok()) orvel::fuzzing::check_scene(*scene, true);
  }
  return 0;
}
