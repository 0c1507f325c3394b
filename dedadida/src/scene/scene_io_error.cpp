#include "dedadida/scene_io_error.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace orvel {

namespace {

struct KindInfo {
  std::string_view name;
  std::string_view key;  // empty: plain text
  std::string_view param;
};

constexpr std::array<KindInfo, 14> kKinds{{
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
}};

std::string_view errno_kind_name(int code) {
  static constexpr std::pair<int, std::string_view> kNames[] = {
      {E2BIG, "ArgumentListTooLong"}, {EACCES, "PermissionDenied"}, {EPERM, "PermissionDenied"},
      {EADDRINUSE, "AddrInUse"}, {EADDRNOTAVAIL, "AddrNotAvailable"}, {EBUSY, "ResourceBusy"},
      {ECONNABORTED, "ConnectionAborted"}, {ECONNREFUSED, "ConnectionRefused"}, {ECONNRESET, "ConnectionReset"},
      {EDEADLK, "Deadlock"}, {EDQUOT, "FilesystemQuotaExceeded"}, {EEXIST, "AlreadyExists"},
      {EFBIG, "FileTooLarge"}, {EHOSTUNREACH, "HostUnreachable"}, {EINTR, "Interrupted"},
      {EINVAL, "InvalidInput"}, {EISDIR, "IsADirectory"}, {ELOOP, "FilesystemLoop"}, {ENOENT, "NotFound"},
      {ENOMEM, "OutOfMemory"}, {ENOSPC, "StorageFull"}, {ENOSYS, "Unsupported"}, {EMLINK, "TooManyLinks"},
      {ENAMETOOLONG, "InvalidFilename"}, {ENETDOWN, "NetworkDown"}, {ENETUNREACH, "NetworkUnreachable"},
      {ENOTCONN, "NotConnected"}, {ENOTDIR, "NotADirectory"}, {ENOTEMPTY, "DirectoryNotEmpty"},
      {EPIPE, "BrokenPipe"}, {EROFS, "ReadOnlyFilesystem"}, {ESPIPE, "NotSeekable"},
      {ESTALE, "StaleNetworkFileHandle"}, {ETIMEDOUT, "TimedOut"}, {ETXTBSY, "ExecutableFileBusy"},
      {EXDEV, "CrossesDevices"}, {EAGAIN, "WouldBlock"},
  };
  for (const auto& [c, name] : kNames) {
    if (c == code) return name;
  }
  return "Uncategorized";
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    unsigned code = 0;
    if (c < 0x20 || c == 0x7f) {
      code = c;
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      code = static_cast<unsigned char>(text[++i]);  // a C1 control character
    } else {
      out += static_cast<char>(c);
      continue;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
    out += buffer;
  }
  out += '"';
  return out;
}

std::string io_error_debug(const IoError& error) {
  if (error.kind == IoError::Kind::Os) {
    return "Os { code: " + std::to_string(error.os_code) + ", kind: " + std::string(errno_kind_name(error.os_code)) +
           ", message: " + debug_quoted(error.message) + " }";
  }
  const std::string_view kind = error.kind == IoError::Kind::InvalidInput ? "InvalidInput" : "Other";
  return "Custom { kind: " + std::string(kind) + ", error: " + debug_quoted(error.message) + " }";
}

std::string scene_io_error_debug(const SceneIoError& error) {
  using K = SceneIoError::Kind;
  std::string out(scene_io_error_name(error.kind));
  switch (error.kind) {
    case K::UnsupportedFormat:
    case K::PreviewFileLimit:
    case K::InvalidDirectory:
      return out;
    case K::IoError:
      return out + "(" + io_error_debug(error.io) + ")";
    case K::FormatError:
      return out + "(Error)";
    case K::UnsupportedGltfVersion:
      return out + "(" + std::to_string(error.gltf_version) + ")";
    default:
      return out + "(" + debug_quoted(error.text) + ")";
  }
}

std::string_view scene_io_error_name(SceneIoError::Kind kind) {
  return kKinds[static_cast<std::size_t>(kind)].name;
}

SceneIoUserText scene_io_user_text(const SceneIoError& error) {
  using K = SceneIoError::Kind;
  const KindInfo& info = kKinds[static_cast<std::size_t>(error.kind)];
  if (error.kind == K::PreviewFileLimit) return {false, "Asset is too large to preview", std::nullopt, {}};
  if (error.kind == K::InvalidExport) return {false, error.text, std::nullopt, {}};
  SceneIoUserText out{true, std::string(info.key), std::nullopt, {}};
  if (info.param.empty()) return out;
  out.param_name = info.param;
  switch (error.kind) {
    case K::IoError: out.param_value = error.io.message; break;
    case K::FormatError: out.param_value = "a value could not be formatted"; break;
    case K::UnsupportedGltfVersion: out.param_value = std::to_string(error.gltf_version); break;
    case K::SceneTooLarge: {
      // The catalogue text carries its own lead-in; the parameter is the reason alone.
      std::string_view reason = error.text;
      if (reason.starts_with(SceneIoError::kSceneTooLargePrefix)) {
        reason.remove_prefix(SceneIoError::kSceneTooLargePrefix.size());
      }
      out.param_value = std::string(reason);
      break;
    }
    default: out.param_value = error.text; break;
  }
  return out;
}

}  // namespace orvel
