/*
 * Builds the clickable tiles of the tool gallery and marks the tile of the tool in use. The two
 * public builders go through gallery_entry, which takes the tile's label key and action from
 * kToolGalleryEntries, asks active_tool_kind whether the tile is the current one, and attaches the
 * outline hook it was handed only in that case. The builders differ in when the outline's style is
 * looked up: from the painter's theme at each paint, or from a given theme at build time.
 */
#include "ui/tool_gallery.h"

#include <memory>
#include <string>
#include <utility>

#include "core/state/app_message.h"
#include "core/state/tool_preset.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "ui/app_builders.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {

// Indexed by the numeric value of ToolKind, so the rows must keep the enum's order. A row out of
// place gives a tile the wrong text and icon while its click still selects by kind.
const std::array<ToolGalleryEntry, kToolKindCount> kToolGalleryEntries = {{
    {"inspector.tool.gallery.brush", "tool::paint"},
    {"inspector.tool.gallery.erase", "tool::eraser"},
    {"inspector.tool.gallery.blur", "tool::smooth"},
    {"inspector.tool.gallery.smudge", "tool::smudge"},
    {"inspector.tool.gallery.grad", "tool::gradient"},
    {"inspector.tool.gallery.clip", "tool::shape_clip"},
    {"inspector.tool.gallery.pixel", "tool::pixel"},
    {"inspector.tool.gallery.sample", "tool::sample"},
    {"inspector.tool.gallery.filter", "tool::filter"},
    {"inspector.tool.gallery.stamp", "tool::stamp"},
    {"inspector.tool.gallery.decal", "tool::decal"},
    {"inspector.tool.gallery.select", "tool::select"},
    {"inspector.tool.gallery.symm", "tool::symmetry"},
    {"inspector.tool.gallery.partial", "tool::partial_visibility"},
    {"inspector.tool.gallery.fill", "tool::fill"},
}};

std::optional<ToolKind> active_tool_kind(const EditorState& state) {
  if (!state.selected_tool) return std::nullopt;
  // A stroke may hold the write lock: the frame skips the highlight rather than wait for it.
  auto guard = state.selected_tool->try_read();
  // An error other than a held lock is reported as PaintBrush, so that tile is highlighted.
  if (!guard) return guard.error() == LockError::WouldBlock ? std::nullopt : std::optional(ToolKind::PaintBrush);
  return tool_kind((*guard)->tool);
}

namespace {

Node gallery_entry(const EditorState& state, ToolKind kind, std::unique_ptr<NodeHook> highlight) {
  const ToolGalleryEntry& entry = kToolGalleryEntries[static_cast<std::size_t>(kind)];
  // An empty optional equals no kind, so while the tool is unknown no tile is active.
  const bool active = active_tool_kind(state) == kind;

  auto icon = std::make_unique<Icon>(entry.action);
  icon->color = ColorRef::text(1);
  icon->icon_style = 1;
  Node icon_node(std::move(icon));
  icon_node.fill = {1, 0};

  auto label = std::make_unique<Label>(ui_text(entry.label_key));
  label->h_align = 1;
  label->color = ColorRef::text_role(1);
  label->text_style = 1;
  Node label_node(std::move(label));
  label_node.fill = {1, 0};

  auto column_box = std::make_unique<FlexBox>();
  column_box->direction = 1;
  column_box->spacing = SizeRef{0, 0};
  Node column(std::move(column_box));
  column.fill = {1, 1};
  column.push_child(std::move(icon_node));
  column.push_child(std::move(label_node));

  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->highlight = ButtonHighlight::BoxPerState;
  // 1 px whatever the spacing, in an entry 48 px high: the 24 px icon over a line of label
  // fills it, so neither the active outline nor the next entry crosses the label.
  button->padding = SizeRef{256, 0};
  button->click_output = send(AppMessage::SelectTool{static_cast<std::uint8_t>(kind)});
  Node node(std::move(button));
  // The id is the action string rather than the label, so it does not change with the language.
  node.with_id(entry.action);
  // Sizes are in 1/256 px: 60 * 256 = 15360 stands for 60 px.
  node.min_override = Size2{60 * 256, 48 * 256};
  node.preferred_override = Size2{60 * 256, 48 * 256};
  node.push_child(std::move(column));
  // For an inactive tile the hook is simply destroyed with the parameter.
  if (active) node.paint_hooks.push_back(std::move(highlight));
  return node;
}

}  // namespace

void ThemeOutlineHook::paint(Painter& painter) {
  // Without a theme there is no style to resolve, and a theme may also give no box for the style;
  // either way nothing is painted.
  if (!painter.theme) return;
  if (std::optional<BoxStyle> box = painter.theme->outline_style(style))
    painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, *box);
}

Node build_tool_gallery_entry(const EditorState& state, ToolKind kind) {
  return gallery_entry(state, kind, std::make_unique<ThemeOutlineHook>(OutlineStyle::AccentTint));
}

// The style is fixed here, so a theme change shows only once the entry is built again.
Node build_tool_gallery_entry(const EditorState& state, ToolKind kind, const Theme& theme) {
  return gallery_entry(state, kind, std::make_unique<BoxStyleHook>(theme.outline_style(OutlineStyle::AccentTint)));
}

}  // namespace orvel
