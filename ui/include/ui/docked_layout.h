#pragma once
// The main window's working surface: the viewport panels with the notifications, warnings
// and bottom dock laid over them, the inspector column, the optional fixed inspector and
// the optional touch shortcut panel. Rebuilt from the editor state every frame; it only
// emits messages.
#include <cstdint>

#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

struct EditorState;

// Width of the open inspector column, the fixed inspector and the notification column.
inline constexpr std::int32_t kInspectorColumnWidth = 320;
// Height of the asset browser dock.
inline constexpr std::int32_t kAssetDockHeight = 200;

// The whole layout, the node "main_layout_container". `theme` is the frame's active theme,
// with the spacing setting's units already written.
Node build_docked_layout(const EditorState& state, const Theme& theme);

// The five inspector buttons (Tool, Layer, Scene, Viewport, Document): a column when
// `vertical` (no inspector open), else a row.
Node build_inspector_bar(const EditorState& state, bool vertical, const Theme& theme);

}  // namespace orvel
