/*
 * Builds the clickable row for one asset slot of a tool and the browser that its popover shows.
 * The slot kind ties the steps together: it selects the label, is captured by the popover's
 * closures, and leaves as a byte in the messages that fill or clear the slot. A click opens the
 * popover, a pick there becomes a UseAsset message, and the row shows the asset when it is next
 * built from slots that hold it.
 */
#include <algorithm>
#include <memory>
#include <string>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/texture_view.h"
#include "toolkit/widgets.h"
#include "ui/asset_browser.h"
#include "ui/popover.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {

namespace {

// The thumbnail side is in 1/256 px, so 64 px is 16384. The popover sizes below go to open_popover
// without that factor.
constexpr std::int32_t kThumbnailSide = 64 * 256;
constexpr std::int32_t kPopoverWidth = 800;
constexpr std::int32_t kPopoverHeight = 500;

// Having no default case lets a compiler warn about a kind that is not listed. The return after
// the switch covers a value outside the enumerators.
std::string_view slot_label_key(AssetSlotKind kind) {
  switch (kind) {
    case AssetSlotKind::PaintColor: return "asset_slot.paint_color";
    case AssetSlotKind::BrushAlpha: return "asset_slot.brush_alpha";
    case AssetSlotKind::StencilInfluence: return "asset_slot.stencil_influence";
    case AssetSlotKind::TriplanarInfluence: return "asset_slot.triplanar_influence";
  }
  return "asset_slot.paint_color";
}

Node label_node(std::string_view text) { return Node(std::make_unique<Label>(text)); }

Node thumbnail_cell(const EditorState& state, const AssetEntry& asset) {
  // Asking for a thumbnail queues its rendering once; the store keeps its caches in
  // borrow cells, so views reach it through the state they are given.
  auto& thumbnails = const_cast<AssetThumbnails&>(state.asset_manager->thumbnails);
  SharedTexture texture = thumbnails.thumbnail_or_request(
      asset, [&state](const AssetEntry& a) { return state.asset_manager->asset_file(a); });
  // Until a texture is available an Empty widget takes its place. Both get the same minimum and
  // preferred size, so the row does not jump when the image arrives.
  Node cell = texture ? Node(std::make_unique<TextureImage>(std::move(texture))) : Node(std::make_unique<Empty>());
  cell.with_id(std::to_string(asset.key));
  cell.preferred_override = Size2{kThumbnailSide, kThumbnailSide};
  cell.min_override = Size2{kThumbnailSide, kThumbnailSide};
  return cell;
}

}  // namespace

FrameOutput use_slot_asset(AssetSlotKind kind, const AssetEntry& picked) {
  return FrameOutput::message(
      std::make_unique<AppMessage>(AppMessage::UseAsset{picked, static_cast<std::uint8_t>(kind)}));
}

// The pick handler is kept in a shared pointer and runs after this function returns, so it holds
// the kind by value.
Node asset_slot_browser_content(const EditorState& state, AssetSlotKind kind) {
  auto on_pick = std::make_shared<const std::function<std::optional<FrameOutput>(const AssetEntry&)>>(
      [kind](const AssetEntry& picked) -> std::optional<FrameOutput> { return use_slot_asset(kind, picked); });
  return build_asset_browser(state, 6, true, false, std::move(on_pick));
}

// Returns nothing when the tool's slots do not list this kind, so a caller can ask for any kind
// and must handle an empty result.
std::optional<Node> build_asset_slot_row(const EditorState& state, const AssetSlots& slots, AssetSlotKind kind) {
  const auto kinds = slots.slot_kinds();
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return std::nullopt;
  const auto kind_byte = static_cast<std::uint8_t>(kind);
  Node content;
  if (const std::optional<AssetEntry>& asset = slots.slot(kind)) {
    content = Node::container(0);
    content.push_child(thumbnail_cell(state, *asset));
    content.push_child(label_node(asset->name.view()));
    // The clear button exists only for a filled slot and sits inside the row's own button. The
    // kind byte in its id keeps the clear buttons of different slots apart.
    content.push_child(
        icon_button("app::close", send(AppMessage::ClearToolAssetSlot{kind_byte}))
            .with_id("asset_slot_clear_" + std::to_string(kind_byte)));
  } else {
    content = Node::container(1);
    content.push_child(label_node(core_text_or_key(slot_label_key(kind))));
    content.push_child(label_node(ui_text("inspector.tool.assets.no_image")));
  }
  auto button = std::make_unique<Button>();
  // The closure takes the state as an argument when the popover builds its content and captures
  // only the kind. Capturing this function's state reference would tie the popover to the state of
  // this build.
  button->click_output = open_popover(
      std::make_shared<const std::function<Node(const EditorState&)>>(
          [kind](const EditorState& s) { return asset_slot_browser_content(s, kind); }),
      kPopoverWidth, kPopoverHeight);
  Node row(std::move(button));
  row.push_child(std::move(content));
  return std::move(row).with_id("asset_slot_" + std::to_string(kind_byte));
}

}  // namespace orvel
