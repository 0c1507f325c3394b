#pragma once

// Combining layers: merge down (a layer into the one below it) and collapse all below (a
// layer with every layer under it), with the layer compositing's blend arithmetic.

#include <cstddef>
#include <span>

#include "core/model/domain.h"
#include "core/model/texture_set.h"

namespace orvel {

struct EditorState;

// The layers composited as the viewport shows them: named after the bottom layer, the
// largest width and height of all, visible when any is, opacity 1 and Mix. The mask domain
// is Disabled; any other domain is Disabled when no visible layer holds it, else a canvas
// of the domain's format whose texels are the viewport's nearest-texel composite.
model::CanvasLayer flatten_layers(std::span<const model::CanvasLayer> layers, const model::DomainContainer& domains);

// `upper` blended into `lower`, which keeps its own settings: each texel weighted by the
// upper layer's mask and opacity and combined with its blend mode; the masks merge to their
// larger value. Constant over constant stays a constant when the upper mask is no canvas.
model::CanvasLayer merge_layer_pair(const model::CanvasLayer& lower, const model::CanvasLayer& upper,
                                    const model::DomainContainer& domains);

namespace editor {

// Layer 1 goes through flatten_layers with layer 0; a higher layer through merge_layer_pair.
void merge_layer_down(EditorState& editor, std::size_t texture_set, std::size_t layer);
void collapse_all_below(EditorState& editor, std::size_t texture_set, std::size_t layer);

}  // namespace editor
}  // namespace orvel
