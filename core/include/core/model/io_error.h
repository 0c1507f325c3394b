#pragma once

#include <cstdint>
#include <string>

namespace orvel::model {

enum class IoErrorKind : std::uint8_t {
  Other,
  Interrupted,    // a signal cut the call short; the call is repeated
  WriteZero,      // the destination took no bytes
  UnexpectedEof,  // the source or the compressed frame ended early
  OutOfMemory,
};

// An I/O failure of a byte sink or source. Callers keep the kind; the text is for logs.
struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  int os_error = 0;  // errno, when the operating system reported it
  std::string message;

  static IoError from_errno(int err);
  static IoError other(std::string message) { return {IoErrorKind::Other, 0, std::move(message)}; }

  friend bool operator==(const IoError&, const IoError&) = default;
};

}  // namespace orvel::model
