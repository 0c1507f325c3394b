#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filesys/io_error.h"

namespace orvel {

// The error of every scene importer and of the scene import entry. A value: returned,
// never thrown. The variant order is fixed (the index is the variant's number); later
// variants are only ever appended.
struct SceneIoError {
  enum class Kind : std::uint8_t {
    IoError,
    FormatError,
    ImageExportError,
    ExternalDependencyUnavailable,
    InvalidObj,
    UnsupportedFormat,
    PreviewFileLimit,
    UnsupportedGltfExtensions,
    UnsupportedGltfVersion,
    InvalidDirectory,
    InvalidExport,
    SceneTooLarge,  // the import would pass its memory budget, or ran out of memory
    InvalidFbx,     // an FBX file the reader or the geometry checks refuse, with the reason
    InvalidGltf,    // a glTF file that is not valid JSON, with the reason
    NoTriangles,    // a valid file that holds nothing to paint, with what it holds instead
  };

  Kind kind = Kind::UnsupportedFormat;
  std::string text;               // ImageExportError, ExternalDependencyUnavailable, InvalidObj,
                                  // UnsupportedGltfExtensions, InvalidExport, SceneTooLarge,
                                  // InvalidFbx, InvalidGltf, NoTriangles
  std::uint32_t gltf_version = 0;  // UnsupportedGltfVersion
  IoError io;                     // IoError

  static SceneIoError io_error(IoError e) { return {Kind::IoError, {}, 0, std::move(e)}; }
  static SceneIoError format_error() { return {Kind::FormatError, {}, 0, {}}; }
  static SceneIoError image_export(std::string t) { return {Kind::ImageExportError, std::move(t), 0, {}}; }
  static SceneIoError external_dependency(std::string t) {
    return {Kind::ExternalDependencyUnavailable, std::move(t), 0, {}};
  }
  static SceneIoError invalid_obj(std::string t) { return {Kind::InvalidObj, std::move(t), 0, {}}; }
  static SceneIoError unsupported_format() { return {Kind::UnsupportedFormat, {}, 0, {}}; }
  static SceneIoError preview_file_limit() { return {Kind::PreviewFileLimit, {}, 0, {}}; }
  static SceneIoError unsupported_gltf_extensions(std::string t) {
    return {Kind::UnsupportedGltfExtensions, std::move(t), 0, {}};
  }
  static SceneIoError unsupported_gltf_version(std::uint32_t major) {
    return {Kind::UnsupportedGltfVersion, {}, major, {}};
  }
  static SceneIoError invalid_directory() { return {Kind::InvalidDirectory, {}, 0, {}}; }
  static SceneIoError invalid_export(std::string t) { return {Kind::InvalidExport, std::move(t), 0, {}}; }
  // The text is "scene too large: " followed by the reason.
  static SceneIoError scene_too_large(std::string_view reason) {
    return {Kind::SceneTooLarge, std::string(kSceneTooLargePrefix) + std::string(reason), 0, {}};
  }
  static SceneIoError invalid_fbx(std::string reason) { return {Kind::InvalidFbx, std::move(reason), 0, {}}; }
  static SceneIoError invalid_gltf(std::string reason) { return {Kind::InvalidGltf, std::move(reason), 0, {}}; }
  static SceneIoError no_triangles(std::string what) { return {Kind::NoTriangles, std::move(what), 0, {}}; }

  static constexpr std::string_view kSceneTooLargePrefix = "scene too large: ";
};

// The variant's debug name, e.g. "InvalidObj".
std::string_view scene_io_error_name(SceneIoError::Kind kind);

// What the user is shown for an error: a localisation key with at most one named
// parameter, or (for PreviewFileLimit and InvalidExport) a plain text shown as it is.
struct SceneIoUserText {
  bool is_key = true;
  std::string text;  // the key, or the plain text
  std::optional<std::string_view> param_name;
  std::string param_value;
};
SceneIoUserText scene_io_user_text(const SceneIoError& error);

}  // namespace orvel
