#include <cstddef>
#include <cstdint>
#include <span>

#include "dedadida/fbx/fbx_document.h"
#include "dedadida/fbx/fbx_scene.h"

// Any bytes, through the binary reader, the ASCII reader and the scene builder: errors are
// fine, crashes, leaks and runaway allocations are not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  orvel::fbx::DocumentLimits limits;
  limits.max_array_bytes = 256u << 20;
  (void)orvel::fbx::parse_binary_document(bytes, limits);
  (void)orvel::fbx::parse_ascii_document(bytes, limits);
  orvel::fbx::LoadOptions options;
  (void)orvel::fbx::load_scene(bytes, options);
  return 0;
}
