#pragma once

// The platform's held-key query for tests that press Shift or Control: the process-wide query
// is filled once with this one, whose keys the test sets.

#include <algorithm>
#include <memory>
#include <vector>

#include "toolkit/platform.h"

namespace orvel::testing {

struct HeldKeys {
  bool shift = false;
  bool control = false;
  std::vector<InputId> pressed;  // keys by scancode and mouse buttons, as the camera asks
};

inline HeldKeys& held_keys() {
  static HeldKeys keys;
  return keys;
}

class HeldKeysQuery final : public InputStateQuery {
 public:
  bool is_pressed(InputId input) const override {
    const auto& pressed = held_keys().pressed;
    return std::any_of(pressed.begin(), pressed.end(),
                       [&](InputId p) { return p.kind == input.kind && p.value == input.value; });
  }
  bool shift_held() const override { return held_keys().shift; }
  bool alt_held() const override { return false; }
  bool ctrl_held() const override { return held_keys().control; }
};

// Fills the query (first caller wins) and releases every key.
inline void release_all_keys() {
  fill_input_state_query(std::make_shared<HeldKeysQuery>());
  held_keys() = {};
}

}  // namespace orvel::testing
