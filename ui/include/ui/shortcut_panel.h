#pragma once
// The pen-and-touch shortcut column: the touch-paint switch, hold-to-sample, radius and
// flow bars, hold-to-move and hold-to-rotate for the stencil, undo and redo. It only emits
// messages.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/settings/user_settings.h"
#include "core/state/editor_state.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/message.h"
#include "toolkit/theme.h"

namespace orvel {

// A button held down to use something: it takes the pointer when pressed and sends its
// release message (its pre-click output) when that track ends anywhere or is cancelled,
// so a hold never outlives the press.
class ShortcutPressButton final : public Button {
 public:
  std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ShortcutPressButton>(*this); }
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
};

Node shortcut_press_button(std::string_view text, std::string_view icon_name, std::uint8_t tone,
                           const Message& press_message, const Message& release_message);
Node shortcut_icon_button(std::string_view text, std::string_view icon_name, FrameOutput output);
ChoiceOption<bool> shortcut_mode_option(std::string_view text, std::string_view icon_name, bool value);
FrameOutput shortcut_mode_selected(bool touch_to_paint);

// Whether the editor's active tool projects a stencil now.
bool active_tool_uses_stencil(const EditorState& state);

// The "shortcut_panel" node, or none when the touch shortcuts are off.
std::optional<Node> build_shortcut_panel(const EditorState& state, const settings::UserSettings& settings,
                                         const Theme& theme);

}  // namespace orvel
