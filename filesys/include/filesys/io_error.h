#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace orvel {

// An input/output failure: the operating system's error number or one of our own kinds,
// with a message meant for logs.
struct IoError {
  enum class Kind : std::uint8_t { Os, InvalidInput, Other };
  Kind kind = Kind::Other;
  int os_code = 0;  // errno when kind is Os
  std::string message;

  static IoError from_errno(int code);
  static IoError invalid_input(std::string message) { return {Kind::InvalidInput, 0, std::move(message)}; }
  static IoError other(std::string message) { return {Kind::Other, 0, std::move(message)}; }
};

using IoResult = Result<void, IoError>;

}  // namespace orvel
