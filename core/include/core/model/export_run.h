#pragma once

// The export run: the export profile's textures sampled from their layer stacks into images,
// written into a folder and, without a chosen folder, handed to the user as one file or
// "export.zip". A run changes nothing in the document and opens no history entry.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/model/export_profile.h"
#include "core/model/model.h"
#include "filesys/persistent_file.h"
#include "scene-ir/ir_scene.h"  // LoadedImage

namespace orvel {

struct EditorState;

// One rendered export texture, held only during a run. `image` carries the name (the
// texture's `name_format`), the size and width x height RGBA floats, top row first.
struct ExportImage {
  LoadedImage image;
  // A used channel slot reads a float domain: 16-bit PNG, float TIFF.
  bool high_depth = false;
  model::ImageFormat file_format = model::ImageFormat::Png;
};

// Whether `name` can be a file name of its own inside a folder: not empty, not "." or "..",
// and without "/", "\\" or NUL.
bool is_plain_file_name(std::string_view name);

// The image of one export texture, or none when it is inactive, names no texture set, has a
// name that is not a plain file name, or a size whose texel count does not fit 32 bits or
// the machine's memory. Rows are sampled in parallel; the result does not depend on the split.
std::optional<ExportImage> render_export_texture(const model::Model& model, const model::ExportTexture& texture);

// Writes the images in order as "<name>.<extension>" into `directory`, replacing files of
// the same name. Stops at the first failure (a name that is not a plain file name fails);
// true when every image was written.
bool write_export_images(std::span<const ExportImage> images, const std::filesystem::path& directory);

namespace editor {

// Writes export texture `index` into `target`, or without a target into the staging folder
// and offers it through `pending_shared_file`. Notifies success or failure; an index past
// the profile does nothing.
void export_texture(EditorState& editor, std::size_t index, const SharedPath& target);

// Writes every export texture that yields an image (the others are skipped), then as
// export_texture; several files without a target are offered as "export.zip". An empty
// profile does nothing.
void export_all_textures(EditorState& editor, const SharedPath& target);

}  // namespace editor

}  // namespace orvel
