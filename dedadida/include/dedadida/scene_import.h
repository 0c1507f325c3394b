#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dedadida/scene_io_error.h"
#include "filesys/persistent_file.h"
#include "scene-ir/ir_scene.h"

namespace orvel {

using SceneImportResult = Result<IrScene, SceneIoError>;

// The single entry for scene files: picks the importer by the file name's extension
// (ASCII case ignored) and returns its result unchanged. An extension without an
// importer gives UnsupportedFormat without reading the file. Running out of memory during
// the import is SceneTooLarge, never a crash. Runs on the caller's thread.
SceneImportResult import_scene_file(const PersistentFile& file, bool geometry_only);

// Every extension import_scene_file reads, lower case, in the order the setup screen lists them.
inline constexpr std::string_view kSceneFileExtensions[] = {"obj", "glb", "gltf", "fbx", "vrm", "stl"};
// The same list as the user reads it: ".obj, .glb, .gltf, .fbx, .vrm, .stl".
std::string scene_file_extensions_text();

// The lower-cased extension the entry dispatches on, or none (no file name, no '.', a
// leading-only '.', an empty or non-UTF-8 extension). Only A-Z are lower-cased.
std::optional<std::string> scene_file_extension(const PersistentFile& file);

// Wavefront OBJ with its MTL library: one mesh per group, polygons kept whole, library
// materials and their diffuse and bump textures. `geometry_only` skips "mtllib" and
// "usemtl". A texture that cannot be had is left out and named with the reason in the
// scene's `left_out`. Safe on untrusted files; warnings go to standard error.
SceneImportResult import_obj_scene(const PersistentFile& file, bool geometry_only);

// STL, binary or ASCII: one mesh of unshared triangle corners with the facet normals.
SceneImportResult import_stl_scene(const PersistentFile& file);

// OBJ and MTL text decoding: UTF-16 after a byte-order mark (UnsupportedFormat when it is
// broken), else UTF-8, else Latin-1.
Result<std::string, SceneIoError> decode_obj_text(std::span<const std::uint8_t> bytes);

// One material of an MTL library, as read.
struct MtlMaterial {
  std::string name;
  std::optional<std::string> diffuse_map;
  std::optional<std::string> bump_map;
  Vec4 base_color{0.8f, 0.8f, 0.8f, 1.0f};
  float roughness = 0.5f;
  float metallic = 0.0f;
};

// Reads "newmtl", "Kd", "Ks", "Ns", "map_Kd", "bump" and "map_bump", in any letter case;
// texture statements may carry the standard options before the file name. Numbers that are
// not finite leave the default. Never fails.
std::vector<MtlMaterial> parse_mtl_materials(std::string_view text);

// A reference (with '/' separators) joined onto the folder holding `base`; an absolute
// reference stands alone. None when `base` is not on disk or its path has no folder.
std::optional<PersistentFile> resolve_obj_reference(const PersistentFile& base, std::string_view reference);

}  // namespace orvel
