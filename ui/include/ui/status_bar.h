#pragma once
// The status bar below the viewport panels, and the controls and popovers it opens: the
// brush radius and flow controls (shared with the shortcut panel), the radius/flow popover
// with its stencil section, and the camera controls popover.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/state/history_message.h"
#include "core/state/tool_preset.h"
#include "toolkit/frame_output.h"
#include "toolkit/property.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

struct EditorState;

// The colour (RGBA, red in the lowest byte) that marks the active layer of this index.
std::uint32_t active_layer_palette_color(std::size_t layer_index);

// The radius slot in use: the entry of the radius slots that the radius mode selects.
float current_brush_radius(const EditorState& editor);

// The smallest radius the radius controls hand on: a radius of zero or below would reach
// the paint kernels.
inline constexpr float kMinBrushRadius = 0.001f;
inline constexpr float kMaxBrushRadius = 500.0f;

// Whether the active tool projects a stencil image now; false without a tool or when its
// lock is poisoned.
bool active_tool_uses_stencil(const SharedToolPreset& active_tool);

// The radius ruler: dragging it runs the radius modal (kind 0) at the active panel's centre.
Node radius_property_control(const EditorState& editor, bool vertical);
// The flow bar: dragging it runs the flow modal (kind 1).
Node flow_property_control(float flow, bool vertical);

// Opens the decimal keypad layer "keypad" over copies of the binding and property.
FrameOutput open_radius_keypad(const PropertyBinding<float>& binding, const Property<float>& property);
// The keypad's commit: `AppMessage::SetBrushRadius` with the value, or nothing for a value
// that is not a positive number.
std::unique_ptr<Message> radius_keypad_confirm(const Property<float>& property);

Node build_radius_flow_popup(const EditorState& editor);
Node build_camera_controls_popup(const EditorState& editor);
// The activation gesture of the chosen keymap preset, as the camera controls button shows it.
std::string camera_controls_summary(const EditorState& editor);
Node build_status_bar(const EditorState& editor);

// The docked layout's toggle button of one inspector page (0 Tool to 4 Document): 65 x 30 px,
// sending `AppMessage::ToggleInspector`; the open page's button is outlined in the theme's
// accent outline (nothing is drawn without a theme or when the style does not resolve).
Node inspector_toolbar_button(const EditorState& editor, std::uint8_t index, const Theme* theme);

}  // namespace orvel
