#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace orvel {

// Why a document file operation failed: the kind alone, no operating-system detail.
enum class DocumentFileErrorKind : std::uint8_t {
  FileSystemPermissionDenied,
  FileWriteFailed,
  FileNotFound,
  FileCorrupted,
  FileExtensionError,
  FileVersioningError,
  CompressionError,
  SerializationError,
  DeserializationError,
  InvalidFileExtension,  // carries the extension found (possibly empty)
};

inline constexpr auto kDocumentFileErrorNames = std::to_array<std::string_view>({
    "FileSystemPermissionDenied",
    "FileWriteFailed",
    "FileNotFound",
    "FileCorrupted",
    "FileExtensionError",
    "FileVersioningError",
    "CompressionError",
    "SerializationError",
    "DeserializationError",
    "InvalidFileExtension",
});

class DocumentFileError {
 public:
  DocumentFileError() = default;
  DocumentFileError(DocumentFileErrorKind kind) : kind_(kind) {}  // NOLINT: implicit
  static DocumentFileError invalid_file_extension(std::string found) {
    DocumentFileError e(DocumentFileErrorKind::InvalidFileExtension);
    e.extension_ = std::move(found);
    return e;
  }

  DocumentFileErrorKind kind() const { return kind_; }
  // The extension found; empty for every kind but InvalidFileExtension.
  const std::string& extension() const { return extension_; }

  // "FileNotFound", or InvalidFileExtension("…") with the text as a quoted literal.
  std::string debug_text() const;

  // Why the system refused ("No space left on device"), when known; empty otherwise. Shown
  // to the user; no part of the error's value.
  const std::string& reason() const { return reason_; }
  DocumentFileError with_reason(std::string_view reason) && {
    reason_ = reason;
    return std::move(*this);
  }

  friend bool operator==(const DocumentFileError& a, const DocumentFileError& b) {
    return a.kind_ == b.kind_ && a.extension_ == b.extension_;
  }

 private:
  DocumentFileErrorKind kind_ = DocumentFileErrorKind::FileSystemPermissionDenied;
  std::string extension_;
  std::string reason_;
};

}  // namespace orvel

// Formats the debug text, as "Document controller error: {}" prints it.
template <>
struct fmt::formatter<orvel::DocumentFileError> : fmt::formatter<std::string_view> {
  auto format(const orvel::DocumentFileError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.debug_text(), ctx);
  }
};
