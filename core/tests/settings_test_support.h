#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/key.h"

namespace orvel::settings::test_support {

// The platform layer's key names, as the application hands them to the settings.
inline std::string_view key_name(std::uint32_t code) { return keycode_name(key_from_code(code)); }

}  // namespace orvel::settings::test_support
