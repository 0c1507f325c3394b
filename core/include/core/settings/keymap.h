#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/keymap_binding.h"

namespace orvel::settings {

// One action of the keymap with its current binding. The texts are static: localisation
// keys of the entry's name and group, and the action id that names it in settings.toml.
// (The messages the action sends are attached by the application shell.)
struct KeymapEntry {
  std::string_view label;
  std::string_view group;
  std::string_view action;
  KeymapBinding binding;

  friend bool operator==(const KeymapEntry&, const KeymapEntry&) = default;
};

struct Keymap {
  std::vector<KeymapEntry> entries;
  // The built-in entry of each action id; never changed after the keymap is built.
  std::map<std::string, KeymapEntry, std::less<>> defaults;

  // The entry with this action id, or null.
  KeymapEntry* find(std::string_view action);

  friend bool operator==(const Keymap&, const Keymap&) = default;
};

// The 25 built-in entries in keymap order, and their copies in `defaults`.
Keymap default_keymap();

}  // namespace orvel::settings
