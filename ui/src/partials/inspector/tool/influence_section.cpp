/*
 * Builds the scrolling page of option cards for a tool's influence settings, grouped under three
 * headings. Every option is a card with a switch, and some cards also hold sliders or an asset
 * slot. These sub-controls are built first and then moved into their cards, so each can be used
 * only once. The settings are only read here, and a card's accent outline shows the value its
 * option had at build time.
 */
#include <memory>
#include <optional>
#include <string>

#include "setting_rows.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/scroll_container.h"
#include "ui/app_builders.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

using Provider = SurfaceInfluenceProvider;

// Both gaps are in 1/256 px: 12 px is 3072 and 4 px is 1024.
constexpr std::int32_t kGroupGap = 12 * 256;
constexpr std::int32_t kCardGap = 4 * 256;

// The same height is set as minimum and preferred, so a tight layout cannot squeeze the gap away.
// The zero width keeps it from widening its column.
Node gap(std::int32_t height) {
  Node spacer(std::make_unique<PaddingSpacer>());
  spacer.preferred_override = Size2{0, height};
  spacer.min_override = Size2{0, height};
  return spacer;
}

// The gap is part of the heading, so the first group has space above it too and callers add none
// themselves.
Node group_heading(std::string_view key) {
  Node column = Node::container(1);
  column.push_child(gap(kGroupGap));
  column.push_child(Node(std::make_unique<Label>(ui_text(key))));
  return column;
}

// An empty sub_controls gives a card with the switch row alone. When present, the sub-controls are
// shown whether the option is on or off.
Node option_card(const Theme& theme, std::string_view key, const TrackedValue<bool>& option, bool default_on,
                 std::optional<Node> sub_controls) {
  // The shown text also serves as the card's id further down, so cards in the same column need
  // texts that differ.
  const std::string label = ui_text(key);
  Node row = Node::container(0);
  row.push_child(Node(std::make_unique<Label>(label)));
  row.push_child(setting_switch(option, default_on));
  Node column = Node::container(1);
  column.push_child(std::move(row));
  if (sub_controls) {
    column.push_child(gap(kCardGap));
    column.push_child(std::move(sub_controls));
  }
  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::surface(1);
  Node card(std::move(box));
  card.push_child(std::move(column));
  card.with_id(label);
  // The outline follows the option's current value; default_on goes to the switch and has no part
  // in this.
  if (option.value) card.paint_hooks.push_back(std::make_unique<BoxStyleHook>(theme_accent_outline(theme)));
  return card;
}

}  // namespace

Node build_influence_section(const EditorState& state, const SurfaceInfluenceProvider& settings,
                             const AssetSlots& slots, const Theme& theme) {
  // Both threshold rows share one label key. Each ends up inside its own card, whose title tells
  // them apart.
  Node front_threshold = setting_row("inspector.tool.influence.threshold",
                                     setting_slider(settings.front_facing_threshold, 0.0f, 0.0f, 1.0f));
  Node normal_threshold = setting_row("inspector.tool.influence.threshold",
                                      setting_slider(settings.initial_normal_threshold, 0.5f, 0.0f, 1.0f));
  Node triplanar = Node::container(1);
  // The slot row is an optional and is empty when the tool's slots do not list this kind. The
  // scale and fade rows are added regardless.
  triplanar.push_child(build_asset_slot_row(state, slots, AssetSlotKind::TriplanarInfluence));
  triplanar.push_child(
      setting_row("inspector.tool.influence.scale", setting_slider(settings.triplanar_scale, 1.0f, 0.01f, 100.0f)));
  triplanar.push_child(setting_row("inspector.tool.influence.fade_softness",
                                   setting_slider(settings.triplanar_fade, 0.5f, 0.0f, 1.0f)));
  Node stencil = Node::container(1);
  stencil.push_child(build_asset_slot_row(state, slots, AssetSlotKind::StencilInfluence));

  Node column = Node::container(1);
  column.push_child(group_heading("inspector.tool.influence.affect_only"));
  // The braces stand for an empty optional: these options have nothing to adjust beyond on and
  // off.
  column.push_child(option_card(theme, "inspector.tool.influence.selected_triangles", settings.use_selection, true, {}));
  column.push_child(option_card(theme, "inspector.tool.influence.front_facing", settings.use_front_facing, false,
                                std::move(front_threshold)));
  column.push_child(group_heading("inspector.tool.influence.same_initial"));
  column.push_child(option_card(theme, "inspector.tool.influence.polygon", settings.use_initial_polygon, false, {}));
  column.push_child(option_card(theme, "inspector.tool.influence.uv_island", settings.use_initial_island, false, {}));
  column.push_child(option_card(theme, "inspector.tool.influence.coplanar", settings.use_initial_coplanar, false, {}));
  column.push_child(option_card(theme, "inspector.tool.influence.surface_normal", settings.use_initial_normal, false,
                                std::move(normal_threshold)));
  column.push_child(group_heading("inspector.tool.influence.texture_mask"));
  column.push_child(
      option_card(theme, "inspector.tool.influence.triplanar", settings.use_triplanar, true, std::move(triplanar)));
  column.push_child(option_card(theme, "inspector.tool.influence.stencil", settings.use_stencil, true, std::move(stencil)));

  // The column is moved in last, once all cards are attached, because it must not be used after
  // the move.
  Node scroll(std::make_unique<ScrollContainer>());
  scroll.fill = {1, 1};  // the section takes its page's free height
  scroll.push_child(std::move(column));
  return std::move(scroll).with_id("influence_inspector");
}

}  // namespace orvel
