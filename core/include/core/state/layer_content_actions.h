#pragma once

// What one layer holds for one domain: its storage kind, a constant's colour, a fill, and
// the layer mask (storage 0). Each edit saves the layer first, so undo brings back the
// canvases, constants and masks alike.

#include <cstddef>
#include <cstdint>

#include "core/model/canvas.h"
#include "core/model/values.h"
#include "core/state/app_message.h"

namespace orvel {

struct EditorState;

// The storage kind of a canvas that starts filled with the constant it replaces (blank over
// any other storage): the paint-readiness warning's switch, which must keep the colour shown.
inline constexpr DomainStorageKind kFilledCanvasStorage = static_cast<DomainStorageKind>(3);

namespace editor {

// Every texel of the canvas takes what write_texel stores for the colour.
void fill_canvas(model::CanvasStorage& canvas, const model::Color& color);

// kind 0 Disabled, 1 Constant (0, 0, 0, 1), anything else a canvas of the domain's format at
// the layer's size: blank, but for kFilledCanvasStorage over a constant, which it starts
// filled with. The old storage is dropped even when of the same kind.
void set_layer_domain_storage(EditorState& editor, std::size_t texture_set, std::size_t layer, std::size_t domain,
                              std::uint8_t kind);
// Only a Constant storage changes; the entry is made all the same.
void set_layer_domain_constant_color(EditorState& editor, std::size_t texture_set, std::size_t layer,
                                     std::size_t domain, const model::Color& color);
// A Constant takes the colour; every texel of a canvas takes it in the canvas's format.
void fill_layer(EditorState& editor, std::size_t texture_set, std::size_t layer, std::size_t domain,
                const model::Color& color);
// A mask canvas of the mask domain's format, every texel the fill clamped to [0, 1].
void add_layer_mask(EditorState& editor, std::size_t texture_set, std::size_t layer, float fill);
void invert_layer_mask(EditorState& editor, std::size_t texture_set, std::size_t layer);
void clear_layer_mask(EditorState& editor, std::size_t texture_set, std::size_t layer);

}  // namespace editor
}  // namespace orvel
