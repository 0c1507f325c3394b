/*
 * Turns a key code back into its name by running the name-to-code lookup over ASCII and a list of
 * named keys once, on the first call, and keeping the answers.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings/keymap_binding.h"

// A key-name table that names every key a binding text can name.
inline std::string_view fuzz_key_name(std::uint32_t code) {
  static const std::array<std::string, 256> names = [] {
    std::array<std::string, 256> table{};
    for (int c = 0; c < 128; ++c) {
      const std::string name(1, static_cast<char>(c));
      if (auto key = orvel::settings::key_from_name(name)) table[*key] = name;
    }
    // Written after the single characters, so a word replaces a character that gave the same key.
    for (const char* name : {"Up", "Tab", "End", "Alt", "Left", "Down", "Home", "Ctrl", "Enter", "Space", "Right",
                             "Shift", "Escape", "Delete", "Backspace"}) {
      table[*orvel::settings::key_from_name(name)] = name;
    }
    return table;
  }();
  // A code past the table, like one without a name, gives an empty view.
  return code < names.size() ? std::string_view(names[code]) : std::string_view();
}
