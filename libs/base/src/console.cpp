#include "base/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fatal.h"

namespace orvel {
namespace {

void write_all(std::FILE* stream, std::string_view text, const char* name) {
  if (text.empty()) return;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
  if (written != text.size() || std::fflush(stream) != 0) {
    const int error = errno;
    fatal(std::string("failed printing to ") + name + ": " + std::strerror(error));
  }
}

}  // namespace

void write_stdout(std::string_view text) { write_all(stdout, text, "stdout"); }
void write_stderr(std::string_view text) { write_all(stderr, text, "stderr"); }

}  // namespace orvel
