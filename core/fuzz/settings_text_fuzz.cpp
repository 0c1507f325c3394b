#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings/settings_file.h"
#include "fuzz_key_names.h"

// Any bytes either fail to read or give settings whose written text reads back to itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::settings;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto loaded = load_settings(input);
  if (!loaded) return 0;
  const std::string text = settings_text(*loaded, fuzz_key_name);
  auto reloaded = load_settings(text);
  if (!reloaded) std::abort();
  if (settings_text(*reloaded, fuzz_key_name) != text) std::abort();
  return 0;
}
