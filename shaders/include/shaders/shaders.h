#pragma once
// The WGSL source texts built into the program.
#include <string_view>

namespace orvel::shaders {

// Shapes of the user interface: entry points "toolkit_shape_vs" and "toolkit_shape_fs".
std::string_view shape();

}  // namespace orvel::shaders
