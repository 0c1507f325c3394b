/*
 * Chooses the current tool by kind, preset or shortcut. selected_tool holds the choice and
 * requested_tool asks for a tool to be made active; selecting sets both, while a shortcut sets
 * just the request, so reactivate_tool can go back to the selection.
 */
#include <utility>

#include "core/state/editor_state.h"
#include "core/state/tool/tool_selection.h"

namespace orvel {

namespace {

// Empty both for a missing preset and for one whose read guard cannot be had.
std::optional<ToolKind> kind_of(const SharedToolPreset& preset) {
  if (!preset) return std::nullopt;
  auto guard = preset->read();
  if (!guard) return std::nullopt;
  return tool_kind((*guard)->tool);
}

}  // namespace

void select_tool(EditorState& editor, std::uint8_t kind) {
  if (kind >= kToolKindCount) return;
  // The slot holds the preset last activated for this kind; the preset list is the fallback.
  SharedToolPreset preset = editor.tool_slots[kind];
  if (!preset) preset = find_tool_by_kind(editor.tool_presets, static_cast<ToolKind>(kind));
  if (!preset) return;
  editor.selected_tool = preset;
  editor.requested_tool = std::move(preset);
}

void activate_tool_preset(EditorState& editor, SharedToolPreset preset) {
  const std::optional<ToolKind> kind = kind_of(preset);
  if (!kind) return;
  editor.tool_slots[static_cast<std::size_t>(*kind)] = preset;
  editor.selected_tool = preset;
  editor.requested_tool = std::move(preset);
}

void select_tool_by_shortcut(EditorState& editor, std::uint8_t shortcut) {
  // An empty result equals neither kind, so having no selected tool does not block shortcuts.
  const std::optional<ToolKind> selected = kind_of(editor.selected_tool);
  if (selected == ToolKind::TriangleSelection || selected == ToolKind::PartialVisibility) return;
  // The modulo wraps large numbers round to a valid entry.
  if (SharedToolPreset preset = find_tool_by_kind(editor.tool_presets, kShortcutToolKinds[shortcut % kShortcutToolKinds.size()])) {
    editor.requested_tool = std::move(preset);
  }
}

void reactivate_tool(EditorState& editor) { editor.requested_tool = editor.selected_tool; }

}  // namespace orvel
