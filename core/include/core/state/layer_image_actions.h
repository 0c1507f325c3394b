#pragma once

// Pixels between image files and one domain of a layer. Canvas row 0 is the image's bottom
// row: both directions flip rows.

#include <cstddef>
#include <string>

#include "core/model/canvas.h"
#include "filesys/persistent_file.h"
#include "scene-ir/ir_scene.h"

namespace orvel {

struct EditorState;

// The image (in either form) stretched over the whole canvas, nearest pixel, image top at the
// last canvas row; a pixel index past the image's pixels reads (0, 0, 0, 1). With
// `premultiply`, colour is multiplied by alpha as each pixel is stored.
void sample_image_into_canvas(const LoadedImage& image, model::CanvasStorage& canvas, bool premultiply = false);

namespace editor {

// Loads the image into the layer's canvas of the domain (premultiplied for the colour
// formats), replacing a storage that is no canvas of the domain's format; undoable.
void import_image_to_layer(EditorState& editor, std::size_t texture_set, std::size_t layer, std::size_t domain,
                           const PersistentFile& file);
// import_image_to_layer once the image is loaded; `name` names the file in the messages.
// An image of no width or height is told and changes nothing.
void import_loaded_image_to_layer(EditorState& editor, std::size_t texture_set, std::size_t layer, std::size_t domain,
                                  const std::string& name, const LoadedImage& image);
// The same into the active layer of the active surface's texture set, without history or
// messages.
void import_image_to_active_layer(EditorState& editor, std::size_t domain, const PersistentFile& file);
// Writes the storage as PNG (16 bits for the float formats) and keeps the file in
// pending_shared_file; every failure gives the one export error.
void export_layer_image(EditorState& editor, std::size_t texture_set, std::size_t layer, std::size_t domain,
                        const PersistentFile& file);

}  // namespace editor
}  // namespace orvel
