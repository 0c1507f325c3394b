#pragma once
// A stroke through a panel whose tool blit is built on the CPU: the views of the document's
// active surface, the pixels that show it, and the pointer samples from press to release.

#include <cstdint>
#include <vector>

#include "core/model/model.h"
#include "core/state/interaction_modal.h"
#include "core/state/viewport/tool_blit_view.h"

namespace orvel::testing {

// One view per mirror of the active surface over its texture set's active layer, `side` pixels
// square through `camera`; none when there is no such surface, set or layer.
std::vector<ToolBlitView> active_surface_blit_views(const model::Model& m, const model::Camera& camera,
                                                    std::int32_t side);

// The pixels of the first view that show a surface, numbered y * side + x.
std::vector<std::uint32_t> covered_pixels(const std::vector<ToolBlitView>& views);

// A press at `from`, a drag every 4 pixels towards `to` and the release there, at full pressure.
std::vector<ToolSample> stroke_samples(model::Vec2f from, model::Vec2f to);

}  // namespace orvel::testing
