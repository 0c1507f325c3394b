/*
 * Picks the importer for a scene file from its path's extension and reports exhausted memory as an
 * ordinary error result. import_scene_file gets the lower-cased extension first and hands it to
 * dispatch inside a try block, so exceptions from any importer pass through the same two handlers.
 */
#include <new>
#include <stdexcept>

#include "base/utf8.h"
#include "dedadida/fbx/fbx_import.h"
#include "dedadida/gltf_import.h"
#include "dedadida/scene_import.h"
#include "filesys/path_names.h"

namespace orvel {

std::optional<std::string> scene_file_extension(const PersistentFile& file) {
  auto ext = path_extension(file.path().native());
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  std::string lower(*ext);
  for (char& c : lower) {
    // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact;
    // "OBJ" becomes "obj", the form dispatch compares with.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

namespace {

SceneImportResult dispatch(const std::string& ext, const PersistentFile& file, bool geometry_only) {
  if (ext == "obj") return import_obj_scene(file, geometry_only);
  if (ext == "stl") return import_stl_scene(file);
  if (ext == "glb" || ext == "vrm" || ext == "gltf") return import_gltf_scene(file, geometry_only);
  if (ext == "fbx") return import_fbx_scene(file, geometry_only);
  return Err{SceneIoError::unsupported_format()};
}

}  // namespace

std::string scene_file_extensions_text() {
  std::string text;
  for (std::string_view extension : kSceneFileExtensions) {
    // Each round adds at least a dot, so the text is empty only before the first entry: "a" and
    // "b" give ".a, .b".
    if (!text.empty()) text += ", ";
    text += ".";
    text += extension;
  }
  return text;
}

SceneImportResult import_scene_file(const PersistentFile& file, bool geometry_only) {
  auto ext = scene_file_extension(file);
  if (!ext) return Err{SceneIoError::unsupported_format()};
  // The importers bound what they build, but the machine may hold less than their
  // allowance: running out of memory is this file's failure, never the program's.
  try {
    return dispatch(*ext, file, geometry_only);
  } catch (const std::bad_alloc&) {
    return Err{SceneIoError::scene_too_large("the import ran out of memory")};
  } catch (const std::length_error&) {
    return Err{SceneIoError::scene_too_large("an array would pass the largest size this machine can hold")};
  }
}

}  // namespace orvel
