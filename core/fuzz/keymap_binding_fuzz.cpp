#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings/keymap_binding.h"
#include "fuzz_key_names.h"

// Any text either is no binding or gives one whose canonical text reads back to it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvel::settings::KeymapBinding;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto binding = KeymapBinding::parse(input);
  if (!binding) return 0;
  const auto again = KeymapBinding::parse(binding->to_text(fuzz_key_name));
  if (!again || *again != *binding) std::abort();
  return 0;
}
