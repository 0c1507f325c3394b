#pragma once

#include <fmt/format.h>

#include <string_view>

namespace orvel {

// Plain console output. A write that fails (closed pipe, full disk) stops the program,
// so a lost log line never goes unnoticed.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// One line (a newline is appended) on standard output or standard error.
template <class... Args>
void print_line(fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer buffer;
  fmt::format_to(fmt::appender(buffer), format, std::forward<Args>(args)...);
  buffer.push_back('\n');
  write_stdout(std::string_view(buffer.data(), buffer.size()));
}

template <class... Args>
void eprint_line(fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer buffer;
  fmt::format_to(fmt::appender(buffer), format, std::forward<Args>(args)...);
  buffer.push_back('\n');
  write_stderr(std::string_view(buffer.data(), buffer.size()));
}

}  // namespace orvel
