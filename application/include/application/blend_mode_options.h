#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/choice_buttons.h"

namespace orvel {

// The options of every blend-mode chooser: the 13 layer blend modes (value = the mode's
// index) named in the current locale, in six groups divided by separators (18 entries).
// A name no locale of the chain holds is shown as its key. Labels refer to the constant
// catalogue or key texts; built anew on every call. Main thread.
std::vector<ChoiceOption<std::uint8_t>> blend_mode_choice_options();

}  // namespace orvel
