#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

namespace orvel {

// Plain console output, whole lines, safe from any thread. A write that fails (closed pipe,
// full disk, closed descriptor) drops the text and the program goes on: losing a log line
// must never lose unsaved work. The first failure of each stream is reported once on the
// other stream.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// How many console texts were dropped because their write failed.
std::uint64_t dropped_console_writes();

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
