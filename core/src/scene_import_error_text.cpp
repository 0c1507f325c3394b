#include "core/scene_import_error_text.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "application/translation.h"
#include "core/state/document_setup_actions.h"
#include "dedadida/scene_import.h"

namespace orvel {

namespace {

using K = SceneIoError::Kind;

// The glTF reader's lead for a file that ends before its content does; the JSON parser's
// words for text that fails at its first character, which is no JSON at all.
constexpr std::string_view kCutShortLead = "the file is truncated or damaged: ";
constexpr std::string_view kNotJsonLead = "syntax error while parsing value";
constexpr std::string_view kAtFirstCharacter = " at line 1 column 1";
// A binary glTF of a larger version number is some other file that begins with "glTF".
constexpr std::uint32_t kLastPlausibleGltfVersion = 9;

std::string text(std::string_view key, std::initializer_list<Placeholder> values = {}) {
  return core_text_or_key(key, values);
}

// The file a missing dependency names: the glTF reader gives the name alone, the OBJ
// reader "<what>: <name>" with a reason in parentheses after it.
std::string dependency_name(std::string_view said) {
  if (const auto colon = said.find(": "); colon != std::string_view::npos) said.remove_prefix(colon + 2);
  if (const auto reason = said.find(" ("); reason != std::string_view::npos) said = said.substr(0, reason);
  return std::string(said);
}

std::string io_error_text(const IoError& io) {
  if (io.kind == IoError::Kind::Os && io.os_code == ENOENT) return text("notification.import.error.not_found");
  if (io.kind == IoError::Kind::Os && (io.os_code == EACCES || io.os_code == EPERM)) {
    return text("notification.import.error.not_permitted");
  }
  return text("notification.import.error.unreadable", {{"details", io.message}});
}

std::string gltf_error_text(std::string_view said) {
  if (said.starts_with(kCutShortLead)) return text("notification.import.error.cut_short");
  if (said.starts_with(kNotJsonLead) && said.ends_with(kAtFirstCharacter)) {
    return text("notification.import.error.not_gltf");
  }
  return text("notification.import.error.damaged", {{"details", std::string(said)}});
}

}  // namespace

std::string scene_import_error_text(const SceneIoError& error) {
  switch (error.kind) {
    case K::IoError:
      return io_error_text(error.io);
    case K::UnsupportedFormat:
      return text("notification.import.error.unsupported_format", {{"formats", scene_file_extensions_text()}});
    case K::ExternalDependencyUnavailable:
      return text("notification.import.error.missing_dependency", {{"name", dependency_name(error.text)}});
    case K::InvalidGltf:
      return gltf_error_text(error.text);
    case K::InvalidDirectory:
      return text("notification.import.error.cut_short");
    case K::InvalidObj:
    case K::InvalidFbx:
      return text("notification.import.error.damaged", {{"details", error.text}});
    case K::UnsupportedGltfExtensions:
      return text("notification.import.error.gltf_extensions", {{"extensions", error.text}});
    case K::UnsupportedGltfVersion:
      if (error.gltf_version > kLastPlausibleGltfVersion) return text("notification.import.error.not_gltf");
      return text("notification.import.error.gltf_version", {{"version", std::to_string(error.gltf_version)}});
    case K::SceneTooLarge: {
      std::string_view reason = error.text;
      if (reason.starts_with(SceneIoError::kSceneTooLargePrefix)) {
        reason.remove_prefix(SceneIoError::kSceneTooLargePrefix.size());
      }
      return text("notification.import.error.too_large", {{"details", std::string(reason)}});
    }
    case K::NoTriangles:
      return text("notification.import.error.no_triangles", {{"details", error.text}});
    case K::FormatError:
    case K::ImageExportError:
    case K::PreviewFileLimit:
    case K::InvalidExport:
      break;
  }
  // Not an import's own failures: the general texts of the scene errors.
  return setup_scene_error_text(error);
}

}  // namespace orvel
