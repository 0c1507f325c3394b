#pragma once

// The pixel pencil paints the texel under the pointer, grown to a square or diamond of a few
// texels, with the domains' paint colours at full strength (source over), directly into the
// active layer's canvases. No falloff, no spacing, no worker. Main thread.

#include <cstddef>

#include "core/state/tool/active_tool.h"

namespace orvel {

// One call per mirror view and sample: the texel under (x, y) in view `mirror` is painted
// unless the previous call painted the same texel; its history tiles are saved first and its
// display tile marked.
void update_pixel_pencil_tool(PixelPencilTool& tool, const ToolContext& context, std::size_t mirror, float x, float y);

}  // namespace orvel
