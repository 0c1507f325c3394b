/*
 * Applies one edit to a live keymap: set a binding, disable it, or restore its default. The result
 * is false only when the action is unknown, so true does not prove that the binding changed.
 */
#include <type_traits>

#include "core/settings/keymap_message.h"

namespace orvel::settings {

bool apply_keymap_message(Keymap& keymap, const KeymapMessage& message) {
  return std::visit(
      [&keymap](const auto& change) {
        using Change = std::decay_t<decltype(change)>;
        // Shared by all edit types, so each needs an action member.
        KeymapEntry* entry = keymap.find(change.action);
        if (!entry) return false;
        if constexpr (std::is_same_v<Change, KeymapMessage::Set>) {
          entry->binding = change.binding;
        } else if constexpr (std::is_same_v<Change, KeymapMessage::Unbind>) {
          entry->binding = KeymapBinding::disabled();
        } else {
          const auto found = keymap.defaults.find(change.action);
          // Without a stored default the binding stays as it is.
          if (found != keymap.defaults.end()) entry->binding = found->second.binding;
        }
        return true;
      },
      message.edit);
}

}  // namespace orvel::settings
