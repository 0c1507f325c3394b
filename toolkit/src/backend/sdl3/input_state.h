#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/platform.h"

namespace orvel::platform_detail {

// The process-wide copy of the buttons the pen holds, read by the input-state query.
void publish_virtual_buttons(std::uint8_t buttons);
std::shared_ptr<const InputStateQuery> make_sdl_input_state_query();

}  // namespace orvel::platform_detail
