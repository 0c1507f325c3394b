#pragma once
// The tool gallery: one 60 × 40 px button per tool, icon above its short name; clicking
// selects the tool and the active tool's entry is highlighted.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/state/editor_state.h"
#include "core/state/tool/tool_state.h"
#include "toolkit/painter.h"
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

// One entry. The active tool's entry is outlined in the accent tint of the theme the frame
// is painted with: the application's current theme.
Node build_tool_gallery_entry(const EditorState& state, ToolKind kind);
// The same, outlined in `theme`'s accent tint.
Node build_tool_gallery_entry(const EditorState& state, ToolKind kind, const Theme& theme);

// A paint hook drawing one outline style of the frame's theme over the whole node; nothing
// without a theme.
class ThemeOutlineHook final : public NodeHook {
 public:
  explicit ThemeOutlineHook(OutlineStyle style) : style(style) {}
  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<ThemeOutlineHook>(*this); }
  void paint(Painter& painter) override;

  OutlineStyle style;
};

}  // namespace orvel
