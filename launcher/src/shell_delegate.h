#pragma once

#include <memory>

#include "toolkit/platform.h"

namespace orvel {

// The application driver over the application state with an empty document; the main view
// and the document dialogs are still empty.
std::unique_ptr<PlatformApplication> make_shell_application();

}  // namespace orvel
