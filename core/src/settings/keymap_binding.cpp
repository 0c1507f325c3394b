/*
 * Converts key bindings to and from the text used in settings. parse tells the forms apart by
 * their first word: "Disabled", "Mouse:Left", "Key:Tab", or otherwise a combination such as
 * "Ctrl+Shift+S". to_text writes the same forms, but takes key names from the caller's callback,
 * so a text reads back only if that callback uses names known to key_from_name.
 */
#include "core/settings/keymap_binding.h"

#include <array>
#include <vector>

#include "base/utf8.h"

namespace orvel::settings {
namespace {

// The position is the button number: parse casts it to MouseButton, so the order must match that
// enum.
constexpr std::array<std::string_view, 5> kMouseButtonNames = {"Left", "Right", "Middle", "ScrollUp",
                                                               "ScrollDown"};

struct NamedKey {
  std::string_view name;
  std::uint32_t code;
};

// Names longer than one character; single characters are handled by rule.
constexpr std::array<NamedKey, 15> kLongKeyNames = {{
    {"Up", 82},    {"Tab", 43},    {"End", 77},     {"Alt", 226},    {"Left", 80},
    {"Down", 81},  {"Home", 74},   {"Ctrl", 224},   {"Enter", 40},   {"Space", 44},
    {"Right", 79}, {"Shift", 225}, {"Escape", 41},  {"Delete", 76},  {"Backspace", 42},
}};

std::string_view trim(std::string_view text) { return trim_unicode_white_space(text); }

// The rest after a prefix word, with leading ':' and ' ' removed and then trimmed.
std::string_view after_prefix(std::string_view text, std::size_t prefix_length) {
  // The separator is optional, so "Key:A", "Key A" and "KeyA" read alike.
  std::string_view rest = text.substr(prefix_length);
  while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) rest.remove_prefix(1);
  return trim(rest);
}

// Splits at each '+' and trims the parts. "Ctrl + Shift + S" gives three parts and ends as key 22
// with ctrl and shift set.
std::optional<KeymapBinding> parse_combination(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos
                                                                           : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // The last part must be the key. "Ctrl+" leaves it empty and is refused, and a lone "+" cannot
  // name a key.
  const auto key = key_from_name(parts.back());
  if (!key) return std::nullopt;
  KeymapBinding::Combination combination{*key, false, false, false};
  // Modifiers may come in any order and a repeated one changes nothing; other words reject the
  // whole text.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "Ctrl") {
      combination.ctrl = true;
    } else if (parts[i] == "Shift") {
      combination.shift = true;
    } else if (parts[i] == "Alt") {
      combination.alt = true;
    } else {
      return std::nullopt;
    }
  }
  return KeymapBinding{combination};
}

// A null callback or an empty name gives "Unknown", which parse does not accept as a key.
std::string_view key_text(std::uint32_t code, KeyCodeName key_name) {
  const std::string_view name = key_name ? key_name(code) : std::string_view();
  return name.empty() ? std::string_view("Unknown") : name;
}

}  // namespace

std::optional<std::string_view> mouse_button_name(std::uint32_t index) {
  if (index >= kMouseButtonNames.size()) return std::nullopt;
  return kMouseButtonNames[index];
}

// Names are case-sensitive: "A" is 4, "a" is refused.
std::optional<std::uint32_t> key_from_name(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'A' && c <= 'Z') return 4 + static_cast<std::uint32_t>(c - 'A');
    if (c >= '1' && c <= '9') return 30 + static_cast<std::uint32_t>(c - '1');
    switch (c) {
      // Zero follows nine: '9' is 30 + 8 = 38, so '0' cannot use the digit formula above.
      case '0': return 39;
      case '-': return 45;
      case '[': return 47;
      case ']': return 48;
      case ',': return 54;
      case '.': return 55;
      default: return std::nullopt;
    }
  }
  for (const NamedKey& key : kLongKeyNames) {
    if (key.name == name) return key.code;
  }
  return std::nullopt;
}

std::optional<KeymapBinding> KeymapBinding::parse(std::string_view text) {
  const std::string_view t = trim(text);
  if (t == "Disabled") return disabled();
  // The prefix tests come before combinations; this is harmless while no key name itself starts
  // with "Mouse" or "Key".
  if (t.starts_with("Mouse")) {
    const std::string_view name = after_prefix(t, 5);
    for (std::size_t i = 0; i < kMouseButtonNames.size(); ++i) {
      if (kMouseButtonNames[i] == name) return mouse(static_cast<MouseButton>(i));
    }
    return std::nullopt;
  }
  if (t.starts_with("Key")) {
    const auto key = key_from_name(after_prefix(t, 3));
    if (!key) return std::nullopt;
    return single_key(*key);
  }
  return parse_combination(t);
}

// Modifiers come out as Ctrl, Shift, Alt, whatever order they were typed in.
std::string KeymapBinding::to_text(KeyCodeName key_name) const {
  if (std::holds_alternative<Disabled>(value)) return "Disabled";
  if (const auto* c = std::get_if<Combination>(&value)) {
    std::string text;
    if (c->ctrl) text += "Ctrl+";
    if (c->shift) text += "Shift+";
    if (c->alt) text += "Alt+";
    text += key_text(c->key, key_name);
    return text;
  }
  const auto& single = std::get<Single>(value);
  if (single.is_key) return "Key:" + std::string(key_text(single.code, key_name));
  // An index past the last name, 5 or more, is written as "Mouse:Unknown".
  return "Mouse:" + std::string(mouse_button_name(single.code).value_or("Unknown"));
}

}  // namespace orvel::settings
