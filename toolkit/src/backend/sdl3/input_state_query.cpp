/*
 * Answers whether a key, a button or a modifier is held, from the state SDL last recorded. A
 * single query object sits in a set-once cell, which must be filled before input_state_query is
 * called. Buttons published through an atomic byte count as pressed alongside the real mouse
 * buttons.
 */
#include <atomic>
#include <memory>

#include "base/set_once.h"
#include "input_state.h"
#include "sdl3/sdl3.h"
#include "toolkit/platform.h"

namespace orvel {
namespace {

SetOnce<std::shared_ptr<const InputStateQuery>>& query_cell() {
  // Allocated once and never freed, so a late caller during process exit still finds the cell.
  static auto* cell = new SetOnce<std::shared_ptr<const InputStateQuery>>;
  return *cell;
}

std::atomic<std::uint8_t> g_virtual_buttons{0};

bool key_down(std::uint32_t scancode) {
  int count = 0;
  const bool* keys = sdl3::GetKeyboardState(&count);
  // The count bounds the index, so an unknown scancode reads as not held.
  return keys && scancode < static_cast<std::uint32_t>(count) && keys[scancode];
}

class SdlInputStateQuery final : public InputStateQuery {
 public:
  bool is_pressed(InputId input) const override {
    if (input.kind == InputKind::Keyboard) return key_down(input.value);
    // Keeps both the shift and the index into masks in range.
    if (input.value > 2) return false;
    // Value 1 tests bit 1 (mask 2) here, then SDL's right button below.
    if (g_virtual_buttons.load() & (1u << input.value)) return true;
    constexpr std::uint32_t masks[] = {sdl3::BUTTON_LMASK, sdl3::BUTTON_RMASK, sdl3::BUTTON_MMASK};
    return (sdl3::GetMouseState(nullptr, nullptr) & masks[input.value]) != 0;
  }
  bool shift_held() const override { return key_down(225) || key_down(229); }
  bool alt_held() const override { return key_down(226) || key_down(230); }
  bool ctrl_held() const override { return key_down(224) || key_down(228); }
};

}  // namespace

const InputStateQuery& input_state_query() {
  return *query_cell().get("Platform input state not initialized");
}

void fill_input_state_query(std::shared_ptr<const InputStateQuery> query) {
  // A later call keeps the query that is already there.
  if (!query_cell().is_set()) query_cell().set(std::move(query), "Platform input state not initialized");
}

namespace platform_detail {
void publish_virtual_buttons(std::uint8_t buttons) { g_virtual_buttons.store(buttons); }
std::shared_ptr<const InputStateQuery> make_sdl_input_state_query() {
  return std::make_shared<SdlInputStateQuery>();
}
}  // namespace platform_detail

}  // namespace orvel
