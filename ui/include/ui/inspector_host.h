#pragma once
// The inspector's pages (Tool, Layer, Scene, Viewport, Document), built every frame from
// the editor state. Every control only emits an AppMessage.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/state/editor_state.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

// 0 Tool, 1 Layer, 2 Scene, 3 Viewport, every larger value Document.
enum class InspectorPage : std::uint8_t { Tool = 0, Layer = 1, Scene = 2, Viewport = 3, Document = 4 };

// The page's root node. Highlights resolve against the theme the frame is painted with (the
// application's current theme).
Node build_inspector_host(const EditorState& state, std::uint8_t page);
// The same with the highlights resolved in `theme` now.
Node build_inspector_host(const EditorState& state, std::uint8_t page, const Theme& theme);

// Sections of the pages whose full content other views supply; these are their entry points.
Node build_color_inspector_section(const EditorState& state);
// The active tool's page; none without an active tool or while its lock is taken.
// Highlights resolve against `theme`, or the default dark theme without one.
std::optional<Node> build_tool_inspector(const EditorState& state);
std::optional<Node> build_tool_inspector(const EditorState& state, const Theme& theme);
Node build_layer_row(const std::vector<model::CanvasLayer>& layers, std::size_t layer_index, const EditorState& state,
                     std::size_t texture_set);
std::optional<Node> build_layer_domain_storage_row(const EditorState& state, std::size_t texture_set,
                                                   std::size_t layer, std::size_t position);
Node build_scene_inspector(const EditorState& state);
std::optional<Node> build_viewport_panel_section(const EditorState& state, std::size_t panel, bool closable);

}  // namespace orvel
