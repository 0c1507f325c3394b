#pragma once

// The tool choice actions: which preset the inspector shows (`selected_tool`) and which one
// the next stroke copies (`requested_tool`). A replaced handle is released.

#include <array>
#include <cstdint>

#include "core/state/tool_preset.h"

namespace orvel {

struct EditorState;

// The kinds the tool shortcuts pick, by shortcut index modulo 8.
inline constexpr std::array<ToolKind, 8> kShortcutToolKinds = {
    ToolKind::Sampler,    ToolKind::SmoothBrush, ToolKind::TriangleSelection, ToolKind::Fill,
    ToolKind::PartialVisibility, ToolKind::PaintBrush, ToolKind::PaintBrush, ToolKind::PaintBrush};

// The kind's slot, else the first preset of the kind, becomes selected and active; nothing
// changes when there is neither or the kind is out of range.
void select_tool(EditorState& editor, std::uint8_t kind);
// The preset goes into its kind's slot and becomes selected and active. A poisoned or null
// preset changes nothing.
void activate_tool_preset(EditorState& editor, SharedToolPreset preset);
// Makes the first preset of the shortcut's kind active (the selection stays), unless the
// selected tool is a triangle selection or partial visibility tool.
void select_tool_by_shortcut(EditorState& editor, std::uint8_t shortcut);
// The selected tool becomes active again.
void reactivate_tool(EditorState& editor);

}  // namespace orvel
