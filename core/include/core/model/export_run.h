#pragma once

// The export run: the export profile's textures sampled from their layer stacks into images,
// written into a folder and, without a chosen folder, handed to the user as one file or
// "export.zip". A run changes nothing in the document and opens no history entry.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The file an export of `texture` writes into a folder: "<name>.<extension>".
std::string export_file_name(const model::ExportTexture& texture);

// The files a run over `textures` writes, in order: none for a texture that yields no image
// for want of being active, of a texture set (there are `texture_set_count`) or of a plain
// file name; else its export_file_name, the name followed by "_2", "_3"… when an earlier
// file of the run has it, so that no file of a run replaces another.
std::vector<std::optional<std::string>> export_run_file_names(std::span<const model::ExportTexture> textures,
                                                              std::size_t texture_set_count);

// Writes `image` as `file`, replacing a file of that name; false when it cannot.
bool write_export_image(const ExportImage& image, const std::filesystem::path& file);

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
