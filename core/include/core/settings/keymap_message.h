#pragma once

#include <string>
#include <variant>

#include "core/settings/keymap.h"
#include "core/settings/keymap_binding.h"
#include "toolkit/message.h"

namespace orvel::settings {

// An edit of one keymap entry, named by its action id, from the keymap settings page.
struct KeymapMessage : MessageOf<KeymapMessage> {
  struct Set {
    KeymapBinding binding;
    std::string action;
  };
  struct Unbind {
    std::string action;
  };
  // Back to the built-in binding of the action.
  struct Reset {
    std::string action;
  };

  std::variant<Set, Unbind, Reset> edit;

  explicit KeymapMessage(std::variant<Set, Unbind, Reset> value) : edit(std::move(value)) {}
};

// Applies the edit to the entry it names: Set stores the binding, Unbind disables it,
// Reset copies the built-in binding (an entry without one keeps its binding). False when
// no entry has the action id; the keymap is then unchanged.
bool apply_keymap_message(Keymap& keymap, const KeymapMessage& message);

}  // namespace orvel::settings
