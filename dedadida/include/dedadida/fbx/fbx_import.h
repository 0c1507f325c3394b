#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "dedadida/fbx/fbx_scene.h"
#include "dedadida/image_load.h"
#include "dedadida/scene_io_error.h"
#include "filesys/persistent_file.h"
#include "scene-ir/ir_scene.h"

namespace orvel {

class ImportBudget;

// FBX (binary 7.x or ASCII) into a scene: one mesh and node per scene node with a mesh,
// plus materials and their images unless `geometry_only`. Progress and problems are
// logged to standard error. A file the reader or the geometry checks refuse is InvalidFbx
// with the reason; one that would pass the import's memory budget is SceneTooLarge.
Result<IrScene, SceneIoError> import_fbx_scene(const PersistentFile& file, bool geometry_only);

enum class AlbedoSource : std::uint8_t { Pbr, Fbx, DefaultWhite };
std::string_view albedo_source_name(AlbedoSource source);

// The tables of one import.
struct FbxImportTables {
  std::unordered_map<const fbx::Texture*, std::size_t> resolved;  // texture -> image index
  std::unordered_map<const fbx::Texture*, std::size_t> loaded;    // file texture -> image index
  std::unordered_map<const fbx::Material*, std::size_t> materials;
  // External image files by path: each is read and decoded once per import (none: it failed).
  std::unordered_map<std::string, std::optional<std::size_t>> files;
};

// The text naming a texture in log lines and naming its embedded image.
std::string fbx_texture_name(const fbx::Texture& texture);
// The last non-empty '/'- or '\'-separated piece after trimming blanks and quotes.
std::optional<std::string> fbx_path_tail(std::string_view text);
// External path candidates of a file texture, in trial order.
std::vector<std::string> fbx_texture_candidates(const fbx::Texture& texture);
// `relative` joined onto the folder of `scene` (for a bare file name, the current folder,
// as OBJ references are); none for a non-file-system scene or a path that is only a root.
std::optional<PersistentFile> resolve_next_to_file(const PersistentFile& scene, std::string_view relative);
// Decodes embedded bytes with the usual recognition and limit: 8-bit images as decoded,
// others reduced to 8-bit RGBA.
Result<LoadedImage, ImageLoadError> decode_embedded_image(std::span<const std::uint8_t> bytes, std::string name);

// Loads the images the usable maps of the materials refer to, appending them to `images`.
// With a budget, external files widen it and decoded images are counted against it. A
// texture no source gives an image for is named with the reason in `left_out`.
void resolve_fbx_textures(const std::vector<const fbx::Material*>& materials, const PersistentFile& scene,
                          FbxImportTables& tables, std::vector<LoadedImage>& images, ImportBudget* budget = nullptr,
                          std::vector<std::string>* left_out = nullptr);
// One IrMaterial per material, filling the material table. `sources` receives each
// material's albedo source when given.
std::vector<IrMaterial> convert_fbx_materials(const std::vector<const fbx::Material*>& materials,
                                              FbxImportTables& tables, std::vector<AlbedoSource>* sources = nullptr);

}  // namespace orvel
