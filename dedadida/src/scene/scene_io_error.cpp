/*
 * Maps a scene error to its fixed name and to what a user is shown: either plain text or a
 * catalogue key with at most one named parameter. Both functions look the kind up in one table by
 * its numeric value, and scene_io_user_text then fills the parameter from the field of the error
 * that holds it for that kind.
 */
#include "dedadida/scene_io_error.h"

#include <array>

namespace orvel {

namespace {

struct KindInfo {
  std::string_view name;
  std::string_view key;  // empty: plain text
  std::string_view param;
};

// Rows are found by position, so their order must match the values of SceneIoError::Kind; a new
// kind needs its row at the same place and a larger array size.
constexpr std::array<KindInfo, 15> kKinds{{
    {"IoError", "scene_io.io_error", "details"},
    {"FormatError", "scene_io.format_error", "details"},
    {"ImageExportError", "scene_io.image_export_error", "details"},
    {"ExternalDependencyUnavailable", "scene_io.external_dependency_unavailable", "dependency"},
    {"InvalidObj", "scene_io.invalid_obj", "details"},
    {"UnsupportedFormat", "scene_io.unsupported_format", ""},
    {"PreviewFileLimit", "", ""},
    {"UnsupportedGltfExtensions", "scene_io.unsupported_gltf_extensions", "extensions"},
    {"UnsupportedGltfVersion", "scene_io.unsupported_gltf_version", "version"},
    {"InvalidDirectory", "scene_io.invalid_directory", ""},
    {"InvalidExport", "", ""},
    {"SceneTooLarge", "scene_io.scene_too_large", "details"},
    {"InvalidFbx", "scene_io.invalid_fbx", "details"},
    {"InvalidGltf", "scene_io.invalid_gltf", "details"},
    {"NoTriangles", "scene_io.no_triangles", "details"},
}};

}  // namespace

std::string_view scene_io_error_name(SceneIoError::Kind kind) {
  return kKinds[static_cast<std::size_t>(kind)].name;
}

SceneIoUserText scene_io_user_text(const SceneIoError& error) {
  using K = SceneIoError::Kind;
  const KindInfo& info = kKinds[static_cast<std::size_t>(error.kind)];
  // The two kinds without a key return here, before an empty key could be passed on as a catalogue
  // entry.
  if (error.kind == K::PreviewFileLimit) return {false, "Asset is too large to preview", std::nullopt, {}};
  if (error.kind == K::InvalidExport) return {false, error.text, std::nullopt, {}};
  SceneIoUserText out{true, std::string(info.key), std::nullopt, {}};
  if (info.param.empty()) return out;
  out.param_name = info.param;
  switch (error.kind) {
    case K::IoError: out.param_value = error.io.message; break;
    case K::FormatError: out.param_value = "an error occurred when formatting an argument"; break;
    case K::UnsupportedGltfVersion: out.param_value = std::to_string(error.gltf_version); break;
    case K::SceneTooLarge: {
      // The catalogue text carries its own lead-in; the parameter is the reason alone.
      std::string_view reason = error.text;
      // With the prefix removed the lead-in does not appear twice; a text without it is passed
      // whole.
      if (reason.starts_with(SceneIoError::kSceneTooLargePrefix)) {
        reason.remove_prefix(SceneIoError::kSceneTooLargePrefix.size());
      }
      out.param_value = std::string(reason);
      break;
    }
    // The other kinds with a parameter carry its value in text.
    default: out.param_value = error.text; break;
  }
  return out;
}

}  // namespace orvel
