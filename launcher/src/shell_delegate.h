#pragma once

#include <memory>

#include "toolkit/platform.h"

namespace orvel {

// The application driver with the shell's own delegate until the editor state exists: an
// empty main view, the window title, the dark theme, and a quit request that ends the loop.
std::unique_ptr<PlatformApplication> make_shell_application();

}  // namespace orvel
