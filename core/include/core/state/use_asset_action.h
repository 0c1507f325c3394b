#pragma once

// The use-asset action: an asset of the library becomes one of the selected tool's asset
// inputs, the viewport environment, a reference image or a new layer. Only the new layer is
// undoable. Failures end the action silently. Main thread.

#include <cstdint>

#include "core/model/texture_set.h"
#include "core/state/asset/asset_cache.h"
#include "core/state/asset_entry.h"

namespace orvel {

struct AssetManager;
struct EditorState;

// What the asset is used as; 0 to 3 are the tool slot kinds.
enum class AssetUsage : std::uint8_t {
  PaintColor,
  BrushAlpha,
  StencilInfluence,
  TriplanarInfluence,
  ViewportHdri,
  ImageReference,
  NewLayer,
};

// The asset's converted image through the manager's cache; none when its file is gone, it
// does not decode, or it is not an image.
SharedAssetImage load_asset_image(AssetManager& assets, const AssetEntry& asset);

// A layer named "Layer" of 512 x 512 texels with no storages, visible, opaque, Mix, unlocked.
model::CanvasLayer default_canvas_layer();

namespace editor {

// `usage` is an AssetUsage value; other values do nothing.
void use_asset(EditorState& editor, const AssetEntry& asset, std::uint8_t usage);
// Empties slot `slot` (an AssetSlotKind value) of the selected tool, waiting for its write
// lock. Nothing happens without a selected tool, a slot of that kind or a sound lock.
void clear_tool_asset_slot(EditorState& editor, std::uint8_t slot);

}  // namespace editor
}  // namespace orvel
