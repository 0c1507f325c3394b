#pragma once

#include <cstdint>
#include <string_view>

#include "core/settings/keymap_binding.h"

namespace orvel::settings::test_support {

// The platform key table for the codes the built-in keymap and these tests use.
inline std::string_view key_name(std::uint32_t code) {
  switch (code) {
    case 4: return "A";
    case 6: return "C";
    case 9: return "F";
    case 17: return "N";
    case 22: return "S";
    case 29: return "Z";
    case 30: return "1";
    case 43: return "Tab";
    case 47: return "[";
    case 48: return "]";
    case 225: return "Shift";
    case 226: return "Alt";
    default: return "";
  }
}

}  // namespace orvel::settings::test_support
