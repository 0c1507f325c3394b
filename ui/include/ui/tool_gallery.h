#pragma once
// The tool gallery: one 60 × 40 px button per tool, icon above its short name; clicking
// selects the tool and the active tool's entry is highlighted.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/state/editor_state.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

struct ToolGalleryEntry {
  std::string_view label_key;
  std::string_view action;  // icon name and node identity
};

// Indexed by ToolKind.
extern const std::array<ToolGalleryEntry, kToolKindCount> kToolGalleryEntries;
// The order the entries are laid out in.
inline constexpr std::array<std::uint8_t, kToolKindCount> kToolGalleryOrder = {0, 1, 2, 3, 4, 5, 6, 7,
                                                                                14, 8, 9, 10, 12, 11, 13};

// The kind of the editor's active tool; none without one, 0 when its lock is poisoned.
std::optional<ToolKind> active_tool_kind(const EditorState& state);

// One entry; `theme` gives the highlight of the active tool's entry.
Node build_tool_gallery_entry(const EditorState& state, ToolKind kind, const Theme& theme);

}  // namespace orvel
