#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::testing {

// The placeholder names of a catalogue text, in order.
inline std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> names;
  for (auto at = text.find("%{"); at != std::string_view::npos; at = text.find("%{", at + 2)) {
    const auto end = text.find('}', at);
    if (end == std::string_view::npos) break;
    names.emplace_back(text.substr(at + 2, end - at - 2));
  }
  return names;
}

}  // namespace orvel::testing
