/*
 * Offers the ways an asset can be used, as a popup list that opens when an asset is picked in the
 * docked browser. The pick callback opens an AssetUsageSelector layer, whose build_children reads
 * the editor state and the active tool's slots. asset_usage_entries turns the asset kind and those
 * slots into an ordered list of usage numbers and separators, and each usage becomes a button that
 * sends UseAsset and closes the layer.
 */
#include "ui/asset_usage_selector.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "core/state/tool_preset.h"
#include "core/state/use_asset_action.h"
#include "toolkit/app_delegate.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "ui/state_access.h"
#include "partials/app_output.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

// Indexed by the numeric value of AssetUsage in usage_button, so the order must follow that enum
// and a new usage needs its key at the matching place.
constexpr std::array<std::string_view, 7> kUsageKeys{
    "asset.usage.paint_color",     "asset.usage.brush_alpha",     "asset.usage.stencil_influence",
    "asset.usage.triplanar_influence", "asset.usage.viewport_hdri", "asset.usage.image_reference",
    "asset.usage.new_layer",
};

// Usages are handled as plain bytes because the entry list mixes them with kAssetUsageSeparator.
constexpr std::uint8_t use(AssetUsage usage) { return static_cast<std::uint8_t>(usage); }

// The active tool's slot kinds, read without waiting: a busy or poisoned lock, or a tool
// without slots, gives none.
std::vector<std::uint8_t> active_slot_kinds(const EditorState& editor) {
  std::vector<std::uint8_t> kinds;
  if (!editor.selected_tool) return kinds;
  auto guard = editor.selected_tool->try_read();
  if (!guard) return kinds;
  if (const AssetSlots* slots = asset_slots((*guard)->tool))
    for (AssetSlotKind kind : slots->slot_kinds()) kinds.push_back(static_cast<std::uint8_t>(kind));
  return kinds;
}

// The usage must be a valid index into kUsageKeys, 0 to 6; the separator value has to be sorted
// out by the caller first.
Node usage_button(const AssetEntry& asset, std::uint8_t usage) {
  FrameOutput click = send(AppMessage::UseAsset{asset, usage});
  // Closing is part of the same output as the message, so one click both applies the usage and
  // dismisses the popup.
  click.layer_ops.push_back(LayerOp::close());
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->padding = SizeRef{0, 0x100};
  button->click_output = std::move(click);
  Node node(std::move(button));
  node.fill = {1, 1};
  node.push_child(Node(std::make_unique<Label>(ui_text_or_key(kUsageKeys[usage]))));
  return node;
}

Node inset_separator() {
  auto line = std::make_unique<Separator>();
  line->extend = false;
  Node node(std::move(line));
  node.fill = {1, 0};
  return node;
}

}  // namespace

// Builds the list from the bottom up and reverses it at the end. Kind 1 with a PaintColor slot
// gives PaintColor, separator, NewLayer, separator, ImageReference, and so shows ImageReference
// first and PaintColor last. Every branch of the switch adds a usage, so the result is never
// empty.
std::vector<std::uint8_t> asset_usage_entries(AssetKind kind, const std::vector<std::uint8_t>& slot_kinds) {
  const auto k = static_cast<std::uint8_t>(kind);
  std::vector<std::uint8_t> list;
  // A PaintColor slot accepts every kind but 2, while the other slots accept kind 0 alone. Kind 2
  // therefore gets no slot entries and ends up with just ViewportHdri.
  for (std::uint8_t slot : slot_kinds)
    if ((slot == use(AssetUsage::PaintColor) && k != 2) || (slot != use(AssetUsage::PaintColor) && k == 0))
      list.push_back(slot);
  const auto separator = [&list] {
    // Nothing is added to an empty list, so without matching slots no separator is left at the
    // edge.
    if (!list.empty()) list.push_back(kAssetUsageSeparator);
  };
  switch (k) {
    case 0:
      separator();
      list.push_back(use(AssetUsage::ImageReference));
      break;
    case 1:
      separator();
      list.push_back(use(AssetUsage::NewLayer));
      separator();
      list.push_back(use(AssetUsage::ImageReference));
      break;
    case 2:
      separator();
      list.push_back(use(AssetUsage::ViewportHdri));
      break;
    default:
      separator();
      list.push_back(use(AssetUsage::NewLayer));
      break;
  }
  std::reverse(list.begin(), list.end());
  return list;
}

std::optional<Node> build_asset_usage_list(const AssetUsageSelector& selector, AnyRef state) {
  const EditorState* editor = editor_state(state);
  if (!editor) return std::nullopt;
  const std::vector<std::uint8_t> entries = asset_usage_entries(selector.asset.kind, active_slot_kinds(*editor));
  if (entries.empty()) return std::nullopt;

  Node column = Node::container(1);
  static_cast<FlexBox&>(*column.widget).spacing = SizeRef{0, 0x100};
  for (std::uint8_t entry : entries)
    column.push_child(entry == kAssetUsageSeparator ? inset_separator() : usage_button(selector.asset, entry));

  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::panel_box();
  box->padding = SizeRef{0, 0x100};
  Node panel(std::move(box));
  panel.push_child(std::move(column));
  return panel;
}

std::optional<std::vector<Node>> AssetUsageSelector::build_children(AppDelegate* app, const NodeAddress&) {
  std::vector<Node> out;
  // Without an app, or without an editor state behind it, the result is an empty list of children
  // rather than nullopt.
  if (!app) return out;
  if (std::optional<Node> list = build_asset_usage_list(*this, app->as_any())) out.push_back(std::move(*list));
  return out;
}

FrameOutput open_asset_usage_selector(const AssetEntry& asset) {
  return FrameOutput::open_layer(popup_layer("asset_usage_selector", std::make_unique<AssetUsageSelector>(asset)));
}

AssetPickCallback asset_usage_pick_callback() {
  // Made on the first call and then shared, so each browser built gets the same function object.
  static const AssetPickCallback shared =
      std::make_shared<const std::function<std::optional<FrameOutput>(const AssetEntry&)>>(
          [](const AssetEntry& asset) -> std::optional<FrameOutput> { return open_asset_usage_selector(asset); });
  return shared;
}

Node docked_asset_browser(const EditorState& editor) {
  return build_asset_browser(editor, 2, false, true, asset_usage_pick_callback());
}

}  // namespace orvel
