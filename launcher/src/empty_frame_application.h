#pragma once

#include <memory>

#include "toolkit/platform.h"

namespace orvel {

// The application driver until the toolkit's own driver exists: an empty frame loop that
// renders when the window changes and ends on a quit request.
std::unique_ptr<PlatformApplication> make_empty_frame_application();

}  // namespace orvel
