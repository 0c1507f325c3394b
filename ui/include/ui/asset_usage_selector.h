#pragma once
// The popup that asks what to do with an asset picked in the docked asset browser: fill one
// of the active tool's asset slots, add it as a layer or an image reference, or make it the
// viewport's environment. Rebuilt every frame, so a tool change while it is open shows.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/state/asset_entry.h"
#include "toolkit/any_ref.h"
#include "toolkit/frame_output.h"
#include "toolkit/widget.h"
#include "ui/asset_browser.h"

namespace orvel {

struct EditorState;

// In a usage list, the entry that stands for a separator line.
inline constexpr std::uint8_t kAssetUsageSeparator = 255;

// The root widget of the "asset_usage_selector" layer; copies share the asset's name.
class AssetUsageSelector final : public WidgetOf<AssetUsageSelector> {
 public:
  explicit AssetUsageSelector(AssetEntry picked) : asset(std::move(picked)) {}

  AssetEntry asset;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// Opens the selector for the asset as a popup layer.
FrameOutput open_asset_usage_selector(const AssetEntry& asset);

// The docked browser's pick callback: every asset opens the selector.
AssetPickCallback asset_usage_pick_callback();

// The browser as the docked layout's 200 px dock shows it: two rows scrolling sideways, with
// a close button, every asset opening the selector.
Node docked_asset_browser(const EditorState& editor);

// The usages offered, top to bottom (`AssetUsage` values, `kAssetUsageSeparator` for a
// line). `slot_kinds` are the active tool's slot kinds, none when it has no slots or its
// lock was busy this frame.
std::vector<std::uint8_t> asset_usage_entries(AssetKind kind, const std::vector<std::uint8_t>& slot_kinds);

// The selector's content, or none when the state is not the editor's or nothing is offered.
std::optional<Node> build_asset_usage_list(const AssetUsageSelector& selector, AnyRef state);

}  // namespace orvel
