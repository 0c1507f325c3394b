#pragma once

#include <memory>
#include <string_view>

#include "toolkit/message.h"

namespace orvel {

// The messages a keymap action sends: one on press, and for a held action a second one on
// release. Each call makes a fresh message.
struct KeymapTrigger {
  using Make = std::unique_ptr<Message> (*)();
  Make press = nullptr;
  Make release = nullptr;  // null: a press-only action
};

// The trigger of a built-in action id; both null for an id the product does not know.
KeymapTrigger keymap_trigger(std::string_view action);

}  // namespace orvel
