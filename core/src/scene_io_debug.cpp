/*
 * Renders scene and file errors as one-line debug text. scene_io_error_debug starts with the name
 * of the error kind and adds a payload in parentheses where the kind has one. For an IoError that
 * payload comes from io_error_debug, which in turn asks errno_kind_name to translate a system
 * error number. Nothing is stored between calls.
 */
#include "core/scene_io_debug.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include "core/debug_text.h"

namespace orvel {

namespace {

// EACCES and EPERM share one name, so the name alone does not identify the code. Returned views
// point at literals and stay valid after the call.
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
  // The first match wins, should a platform give two of these macros the same number.
  for (const auto& [c, name] : kNames) {
    if (c == code) return name;
  }
  return "Uncategorized";
}

}  // namespace

// On Linux, code 2 (ENOENT) gives "Os { code: 2, kind: NotFound, message: ... }".
std::string io_error_debug(const IoError& error) {
  if (error.kind == IoError::Kind::Os) {
    return "Os { code: " + std::to_string(error.os_code) + ", kind: " + std::string(errno_kind_name(error.os_code)) +
           ", message: " + debug_quoted(error.message) + " }";
  }
  // Every kind besides Os and InvalidInput is shown as Other.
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
    // The payload is the fixed word Error; error.text is not shown for this kind.
    case K::FormatError:
      return out + "(Error)";
    case K::UnsupportedGltfVersion:
      return out + "(" + std::to_string(error.gltf_version) + ")";
    // A kind added to the enum without its own case lands here and prints error.text.
    default:
      return out + "(" + debug_quoted(error.text) + ")";
  }
}

}  // namespace orvel
