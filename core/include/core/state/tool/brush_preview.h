#pragma once

#include <cstdint>
#include <vector>

#include "core/state/tool_preset.h"

namespace orvel {

inline constexpr std::uint32_t kBrushPreviewWidth = 256;
inline constexpr std::uint32_t kBrushPreviewHeight = 64;

// The preset list's thumbnail of a paint brush: a sine-shaped stroke of 64 samples whose
// pressure swells and fades, spaced and shaped as the brush's own settings do, as one
// coverage byte per pixel of a 256 x 64 image (row 0 first).
std::vector<std::uint8_t> render_brush_preview(const BrushSettings& brush);

// Empties the preview (pixels, keeping their storage, width and height) and leaves its changed
// flag and texture as they are, so the last image shows until the next one is rendered. Waits
// for the write lock; a poisoned preview is left unchanged.
void clear_brush_preview(RwLock<BrushPreview>& preview);

// Renders the preview of every paint brush and eraser preset that has none; presets whose
// lock is held or poisoned are left for a later refresh.
void refresh_brush_previews(std::vector<SharedToolPreset>& presets);

}  // namespace orvel
